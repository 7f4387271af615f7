// The store of retarded contact self-energies on the energy grid: one text
// file SelfEneR/SelfEneR_<step>_<contact>.dat per grid point and contact,
// holding the n x n complex matrix in column order as one free-format
// write statement. The Born loop reads all contacts of a grid point at every
// point of every pass; the contact current reads contact 2.
//
// While a memory budget has room, the values of a grid point are also held
// in memory, exactly as they are parsed back from their text, so that
// results are the same as when every read goes to the files; the files are
// written all the same. A contact's self-energy touches only the device
// orbitals coupled to it, so only the block of rows and columns that hold
// anything is kept. Different grid points may be saved and loaded from
// different threads at once.
#pragma once

#include <complex>
#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "common/matrix_view.h"
#include "transport/complex_stack.h"
#include "transport/contact_layout.h"
#include "transport/green_store.h"
#include "transport/point_workspace.h"
#include "transport/transport_grid.h"

namespace transport {

using namespace cmn;

// The text of one matrix: one free-format statement of its n x n complex
// values in column order.
std::string format_matrix_text(const ComplexView& m);
// Parses such a text (one free-format read of n x n complex values) into
// out; `name` names the file in errors (a short text is an end of file, a
// line with values after the n x n of them an error of that line).
void parse_matrix_text(std::string text, const std::string& name, const ComplexView& out);

// A matrix as held in memory: the rows and columns that hold an element
// other than +0.0 and the block they span; every other element is +0.0, so
// the matrix comes back bit for bit.
class SupportBlock {
 public:
  explicit SupportBlock(const ComplexView& m);
  // Writes the matrix into out (of the order it was taken from).
  void expand(const ComplexView& out) const;
  double bytes() const;

 private:
  std::vector<int> rows_, cols_;                  // 1-based
  std::vector<std::complex<double>> block_;      // rows x cols in column order
};

class SelfEnergyStore {
 public:
  // ncont contacts, grid points 0..ntot; the points are held in memory
  // while the budget has room.
  SelfEnergyStore(int ncont, int ntot, MemoryBudget& budget);

  // Writes the files of grid point jstep from selfener (n x n x ncont),
  // which then holds the values as parsed back from the text.
  void save(int jstep, ComplexStack& selfener);
  // Reads all contacts of grid point jstep into selfener.
  void load(int jstep, ComplexStack& selfener);
  // Reads contact k of grid point jstep into out (n x n).
  void load_contact(int jstep, int k, const ComplexView& out);
  // A store left by an earlier run is to be used: every file of grid points
  // 0..ntot must be there. The first one missing (a run that built the
  // store was killed, or another grid) ends the run with an error of the
  // text layer naming it, before any of the store is used.
  void require_files() const;

 private:
  // Per grid point: whether it was offered to the budget (at its save or
  // first load) and, when held, its contacts' blocks.
  struct Point {
    bool offered = false;
    std::vector<SupportBlock> contacts;
  };
  // Holds the contacts' matrices of jstep (as parsed back from their text)
  // when the budget has room.
  void offer(int jstep, const ComplexStack& parsed);
  int ncont_;
  MemoryBudget& budget_;
  std::vector<Point> points_;
};

// Builds the whole store: at every grid point z = E + i eta the contacts'
// surface Green's functions and self-energies, saved point by point (the
// points run in parallel, one workspace per worker). A singular block of a
// contact stops the run with the message of inv on out.
void build_selfenergy_store(SelfEnergyStore& store, const TransportGrid& grid, double eta, const ComplexStack& hc,
                            const ComplexStack& sc, const ComplexStack& tm, const ComplexStack& st,
                            std::span<const ContactShape> contacts, std::vector<PointWorkspace>& work,
                            LineSink& out);

}  // namespace transport
