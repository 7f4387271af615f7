// A guard that saves the global tables of the engine that tests change and
// restores them when it goes out of scope, so that every test starts from
// the tables the one before found.
#pragma once

#include <memory>

#include "engine/global_tables.h"

namespace engine_testing {

class GlobalTablesGuard {
 public:
  GlobalTablesGuard()
      : sk_(std::make_unique<SkTab>(sktab)),
        spl_(std::make_unique<SplTab>(spltab)),
        mcharge_(mcharge),
        lmax_(lmax),
        izp_(izp),
        box_(box),
        concgr_(std::make_unique<ConCgr>(concgr)),
        machine_(machine),
        cont_(cont) {}
  ~GlobalTablesGuard() {
    sktab = *sk_;
    spltab = *spl_;
    mcharge = mcharge_;
    lmax = lmax_;
    izp = izp_;
    box = box_;
    concgr = *concgr_;
    machine = machine_;
    cont = cont_;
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
