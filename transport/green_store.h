// Per-energy files of the transport stage and the store of the device's
// lesser and greater Green's functions between passes of the
// self-consistent Born loop.
//
// A grid point jstep = 0..999999 is named by its text of six digits (layout
// I6.6), a contact k by the same six-digit text. Files of one grid point:
//   SelfEneR/SelfEneR_<step>_<contact>.dat   retarded contact self-energy (text)
//   GL/GLESS_<step>.dat, GG/GGREAT_<step>.dat lesser and greater Green's functions
//   SelfPhLess/SelfPhLess_<step>.dat, SelfPhGreat/SelfPhGreat_<step>.dat
//                                             electron-phonon self-energies
// The record files hold one record whose payload is the n x n complex
// matrix in column order.
#pragma once

#include <complex>
#include <cstddef>
#include <string>
#include <vector>

#include "common/matrix_view.h"
#include "transport/memory_budget.h"

namespace transport {

using namespace cmn;

// Six zero-padded digits of jstep (0..999999; std::out_of_range otherwise).
std::string step_text(int jstep);

std::string selfener_file(int jstep, int contact);
std::string gless_file(int jstep);
std::string ggreat_file(int jstep);
std::string selfphless_file(int jstep);
std::string selfphgreat_file(int jstep);

// The record files of one kind of n x n matrix, one per grid point
// 0..points-1, named by `file`. While the budget (if any) has room, a point
// saved is also kept in memory, exactly as written, and read from there: the
// process does not read back a file it has just written. The files are
// written all the same. A point not held (never saved, past the grid, or
// beyond the budget) is read from its file, with the record layer's errors.
// Different grid points may be saved and read from different threads at
// once.
class PointRecords {
 public:
  PointRecords(std::string (*file)(int), int n, int points, MemoryBudget* budget);

  void save(int jstep, const ComplexView& g);
  void load(int jstep, const ComplexView& out);
  // The matrix of jstep, for reading until the next save of that point: the
  // copy in memory, or the file read into scratch (n x n, contiguous).
  ComplexView view(int jstep, const ComplexView& scratch);

 private:
  std::complex<double>* held(int jstep);
  std::string (*file_)(int);
  int n_;
  MemoryBudget* budget_;
  std::vector<std::vector<std::complex<double>>> values_;  // per point; empty: not held
};

// Where the lesser and greater Green's functions of the grid points are
// kept between the two halves of a pass and from pass to pass. The matrices
// are n x n and contiguous (leading dimension n). Loading a point that was
// never saved is an error of the store (for files: the record layer's
// end-of-file error; no file is created).
class GreenStore {
 public:
  virtual ~GreenStore() = default;
  virtual void save_less(int jstep, const ComplexView& g) = 0;
  virtual void save_great(int jstep, const ComplexView& g) = 0;
  virtual void load_less(int jstep, const ComplexView& out) = 0;
  virtual void load_great(int jstep, const ComplexView& out) = 0;
  // The stored matrix of jstep, for reading until the next save of that
  // point: by default loaded into scratch (n x n), which is returned.
  virtual ComplexView less(int jstep, const ComplexView& scratch) {
    load_less(jstep, scratch);
    return scratch;
  }
  virtual ComplexView great(int jstep, const ComplexView& scratch) {
    load_great(jstep, scratch);
    return scratch;
  }
};

// The store as the record files GL/GLESS_<step>.dat and GG/GGREAT_<step>.dat
// under the working directory (the directories must exist). Without a
// grid, each access opens, reads or writes and closes one file; with the
// grid (n orbitals, points 0..ntot) and a budget, the points are also held
// in memory while the budget has room (PointRecords). Different grid points
// may be accessed from different threads at once.
class GreenFiles final : public GreenStore {
 public:
  GreenFiles() : GreenFiles(0, -1, nullptr) {}
  GreenFiles(int n, int ntot, MemoryBudget* budget)
      : less_(gless_file, n, ntot + 1, budget), great_(ggreat_file, n, ntot + 1, budget) {}

  void save_less(int jstep, const ComplexView& g) override { less_.save(jstep, g); }
  void save_great(int jstep, const ComplexView& g) override { great_.save(jstep, g); }
  void load_less(int jstep, const ComplexView& out) override { less_.load(jstep, out); }
  void load_great(int jstep, const ComplexView& out) override { great_.load(jstep, out); }
  ComplexView less(int jstep, const ComplexView& scratch) override { return less_.view(jstep, scratch); }
  ComplexView great(int jstep, const ComplexView& scratch) override { return great_.view(jstep, scratch); }

 private:
  PointRecords less_, great_;
};

// One record file holding matrix g (contiguous) / read into out.
void save_matrix(const std::string& name, const ComplexView& g);
void load_matrix(const std::string& name, const ComplexView& out);

}  // namespace transport
