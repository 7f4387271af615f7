// The store of retarded contact self-energies on the energy grid: one text
// file SelfEneR/SelfEneR_<step>_<contact>.dat per grid point and contact,
// holding the n x n complex matrix in column order as one free-format
// write statement. The Born loop reads all contacts of a grid point at every
// point of every pass; the contact current reads contact 2.
//
// When the whole store fits a memory budget, the values are also held in
// memory, exactly as they are parsed back from their text, so that results
// are the same as when every read goes to the files; the files are written
// all the same. Different grid points may be saved and loaded from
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

// A quarter of the machine's physical memory, in bytes.
std::size_t store_memory_budget();

class SelfEnergyStore {
 public:
  // n device orbitals, ncont contacts, grid points 0..ntot. The values are
  // held in memory when all of them take at most budget bytes.
  SelfEnergyStore(int n, int ncont, int ntot, std::size_t budget);

  bool in_memory() const { return in_memory_; }

  // Writes the files of grid point jstep from selfener (n x n x ncont).
  void save(int jstep, const ComplexStack& selfener);
  // Reads all contacts of grid point jstep into selfener.
  void load(int jstep, ComplexStack& selfener);
  // Reads contact k of grid point jstep into out (n x n).
  void load_contact(int jstep, int k, const ComplexView& out);

 private:
  std::complex<double>* held(int jstep, int k);
  int n_, ncont_;
  bool in_memory_;
  // Per grid point: ncont planes of n x n, empty until saved or first loaded.
  std::vector<std::vector<std::complex<double>>> values_;
};

// Builds the whole store: at every grid point z = E + i eta the contacts'
// surface Green's functions and self-energies, saved point by point (the
// points run in parallel, one workspace per thread).
void build_selfenergy_store(SelfEnergyStore& store, const TransportGrid& grid, double eta, const ComplexStack& hc,
                            const ComplexStack& sc, const ComplexStack& tm, const ComplexStack& st,
                            std::span<const ContactShape> contacts, std::vector<PointWorkspace>& work);

}  // namespace transport
