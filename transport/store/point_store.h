// The stores of the transport driver: a file per grid point (and, for the
// contact self-energies, per contact), kept in memory within a budget.
//
// A grid point jstep = 0..999999 is named by its text of six digits (layout
// I6.6), a contact k by the same six-digit text. Files of one grid point:
//   SelfEneR/SelfEneR_<step>_<contact>.dat   retarded contact self-energy (text)
//   GL/GLESS_<step>.dat, GG/GGREAT_<step>.dat lesser and greater Green's functions
//   SelfPhLess/SelfPhLess_<step>.dat, SelfPhGreat/SelfPhGreat_<step>.dat
//                                             electron-phonon self-energies
// A record file holds one record whose payload is the n x n complex matrix
// in column order; a text file holds the same values as one free-format
// write statement.
//
// One store type serves them all. Its file codec says how a matrix goes to
// its file and back (RecordCodec, TextCodec), its held form how a copy is
// kept in memory (WholeMatrix, SupportBlock). The files are always written;
// while the budget has room, what a file reads back as is also held, and
// read from there, so that results are the same as when every read goes to
// the files.
#pragma once

#include <complex>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/matrix_view.h"
#include "transport/negf/complex_stack.h"
#include "transport/store/matrix_text.h"
#include "transport/store/memory_budget.h"

namespace cmn {
class FileQueue;
}

namespace transport {

// Six zero-padded digits of jstep (0..999999; std::out_of_range otherwise).
std::string step_text(int jstep);

// The store of contact self-energies lives in SelfEneR/ (built elsewhere,
// `dir`, until it is complete).
std::string selfener_file(int jstep, int contact, const std::string& dir = "SelfEneR");
std::string gless_file(int jstep);
std::string ggreat_file(int jstep);
std::string selfphless_file(int jstep);
std::string selfphgreat_file(int jstep);

// One record file holding matrix g (contiguous) / read into out.
void save_matrix(const std::string& name, const cmn::ComplexView& g);
void load_matrix(const std::string& name, const cmn::ComplexView& out);

// Parses the text of one matrix (transport/store/matrix_text.h: one
// free-format read of n x n complex values) into out; `name` names the file
// in errors (a short text is an end of file, a line with values after the
// n x n of them an error of that line).
void parse_matrix_text(std::string text, const std::string& name, const cmn::ComplexView& out);

// File codecs. write puts m into the file `name` and leaves in m the values
// that the file reads back as; read reads the file into out, with the
// errors of the record or text layer.
struct RecordCodec {
  // A record holds the values as they are: m stays as it was.
  static void write(const std::string& name, const cmn::ComplexView& m);
  static void read(const std::string& name, const cmn::ComplexView& out);
};
struct TextCodec {
  // The threads that format a matrix's text, and the queue that writes
  // its file in the background (none: written before write returns; with
  // one, the file is on disk once the queue has finished).
  int threads = 1;
  cmn::FileQueue* queue = nullptr;
  // The text holds 15 significant digits: m gets the values parsed back.
  void write(const std::string& name, const cmn::ComplexView& m) const;
  static void read(const std::string& name, const cmn::ComplexView& out);
};

// Held forms: a matrix as kept in memory, given back bit for bit. Each one
// says the bytes that a matrix takes in it before it is built.
class WholeMatrix {
 public:
  explicit WholeMatrix(const cmn::ComplexView& m) { assign(m); }
  static double bytes(const cmn::ComplexView& m);
  // Takes the values of m in place of the held ones.
  void assign(const cmn::ComplexView& m);
  // Whether out has the shape of the held matrix.
  bool fits(const cmn::ComplexView& out) const { return out.rows() == rows_ && out.cols() == cols_; }
  void expand(const cmn::ComplexView& out) const;
  // The held elements themselves (scratch is not needed).
  cmn::ComplexView view(const cmn::ComplexView& scratch);

 private:
  int rows_ = 0, cols_ = 0;
  std::vector<std::complex<double>> values_;  // column order
};

// The rows and columns that hold an element other than +0.0 and the block
// they span; every other element is +0.0. A contact's self-energy touches
// only the device orbitals coupled to it, so this is all of it that takes
// memory.
class SupportBlock {
 public:
  explicit SupportBlock(const cmn::ComplexView& m) { assign(m); }
  static double bytes(const cmn::ComplexView& m);
  // The bytes of a support of `rows` rows and `cols` columns.
  static double bytes(std::size_t rows, std::size_t cols);
  void assign(const cmn::ComplexView& m);
  bool fits(const cmn::ComplexView& out) const { return out.rows() == rows_ && out.cols() == cols_; }
  void expand(const cmn::ComplexView& out) const;
  // The matrix expanded into scratch, which is returned.
  cmn::ComplexView view(const cmn::ComplexView& scratch) const;

 private:
  int rows_ = 0, cols_ = 0;
  std::vector<int> held_rows_, held_cols_;   // 1-based
  std::vector<std::complex<double>> block_;  // held rows x held columns in column order
};

// Which saved matrices go to their files: all of them (a store that
// outlives the call), or, for the scratch matrices of one call, only those
// that memory does not hold: a held matrix is never read from its file.
enum class StoreFiles { every_matrix, unheld_only };

// The files of `planes` matrices per grid point 0..points-1, file(jstep, k)
// naming plane k = 1..planes of point jstep. Each matrix is offered to the
// budget once, at its first save or at the first load_point of a point
// never saved (a store left by an earlier run): held while the budget has
// room, in that order, and read from its file otherwise. A later save of a
// held matrix replaces its copy (or drops it, when the new one no longer
// fits, and writes its file). A grid point or plane outside the store goes
// to its file. Different grid points may be saved and read from different
// threads at once; load_point of a point never saved comes from one thread
// only.
template <class Codec, class Held>
class PointStore {
 public:
  using FileName = std::function<std::string(int jstep, int k)>;
  PointStore(FileName file, int planes, int points, MemoryBudget& budget, StoreFiles files = StoreFiles::every_matrix);

  // Keeps plane k of jstep from m: writes its file (unless held in a
  // scratch store), after which m holds the values as read back from it.
  void save(int jstep, const cmn::ComplexView& m, int k = 1);
  // Reads plane k of jstep into out.
  void load(int jstep, const cmn::ComplexView& out, int k = 1);
  // The matrix of plane k of jstep (of the order of scratch), for reading
  // until its next save: the held copy, or the file read into scratch,
  // which is then returned.
  cmn::ComplexView view(int jstep, const cmn::ComplexView& scratch, int k = 1);
  // save and load of every plane of jstep, plane k of `stack` for plane k.
  void save_point(int jstep, ComplexStack& stack);
  void load_point(int jstep, ComplexStack& stack);
  // The files have moved (a store built aside and put in place): what is
  // read from files from now on has the names that `file` gives.
  void files_moved(FileName file) { file_ = std::move(file); }
  // How the files are written and read.
  Codec& codec() { return codec_; }

 private:
  struct Entry {
    bool offered = false;
    std::optional<Held> held;
    double bytes = 0.0;  // taken from the budget for held
  };
  // Plane k of jstep; nullptr outside the store.
  Entry* entry(int jstep, int k);
  void offer(Entry& e, const cmn::ComplexView& m);

  FileName file_;
  Codec codec_;
  StoreFiles files_;
  int planes_;
  MemoryBudget& budget_;
  std::vector<Entry> entries_;  // plane k of point j at j * planes + k - 1
};

// The stores of the driver: the contact self-energies (text, one plane per
// contact, the block of coupled orbitals held) and the lesser and greater
// matrices between the passes of the Born loop (records, held whole).
using SelfEnergyStore = PointStore<TextCodec, SupportBlock>;
using RecordStore = PointStore<RecordCodec, WholeMatrix>;

// SelfEneR/ for ncont contacts and grid points 0..ntot.
SelfEnergyStore selfenergy_store(int ncont, int ntot, MemoryBudget& budget);

// A lesser and a greater matrix per grid point 0..ntot, in two record
// stores of scratch matrices (their directories go at the end of the call).
struct LesserGreater {
  RecordStore less, great;
};
// GL/ and GG/: the device's Green's functions.
LesserGreater green_function_store(int ntot, MemoryBudget& budget);
// SelfPhLess/ and SelfPhGreat/: the electron-phonon self-energies.
LesserGreater phonon_selfenergy_store(int ntot, MemoryBudget& budget);

}  // namespace transport
