// A guard that saves the global tables of the engine that tests change and
// restores them when it goes out of scope, so that every test starts from
// the tables the one before found.
#pragma once

#include <memory>

#include "engine/tables/global_tables.h"

namespace tables = engine::tables;
using engine::Box;
using engine::ConCgr;
using engine::Cont;
using engine::IzpTable;
using engine::LmaxTable;
using engine::Machine;
using engine::MCharge;
using engine::SkTab;
using engine::SplTab;

namespace engine_testing {

class GlobalTablesGuard {
 public:
  GlobalTablesGuard()
      : sk_(std::make_unique<SkTab>(tables::setup::sktab)),
        spl_(std::make_unique<SplTab>(tables::setup::spltab)),
        mcharge_(tables::setup::mcharge),
        lmax_(tables::setup::lmax),
        izp_(tables::setup::izp),
        box_(tables::setup::box),
        concgr_(std::make_unique<ConCgr>(tables::setup::concgr)),
        machine_(tables::setup::machine),
        cont_(tables::setup::cont) {}
  ~GlobalTablesGuard() {
    tables::setup::sktab = *sk_;
    tables::setup::spltab = *spl_;
    tables::setup::mcharge = mcharge_;
    tables::setup::lmax = lmax_;
    tables::setup::izp = izp_;
    tables::setup::box = box_;
    tables::setup::concgr = *concgr_;
    tables::setup::machine = machine_;
    tables::setup::cont = cont_;
  }
  GlobalTablesGuard(const GlobalTablesGuard&) = delete;
  GlobalTablesGuard& operator=(const GlobalTablesGuard&) = delete;

 private:
  // The large tables live on the heap.
  std::unique_ptr<SkTab> sk_;
  std::unique_ptr<SplTab> spl_;
  MCharge mcharge_;
  LmaxTable lmax_;
  IzpTable izp_;
  Box box_;
  std::unique_ptr<ConCgr> concgr_;
  Machine machine_;
  Cont cont_;
};

}  // namespace engine_testing
