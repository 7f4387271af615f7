/*
 * Names the store files and moves matrices to and from them, either as free-format text
 * (TextCodec) or as records (RecordCodec). Copies are held in memory as SupportBlock or
 * WholeMatrix while a MemoryBudget allows. A PointStore keeps one Entry per grid point and plane.
 * Its save writes the file and offers the values to the budget; with unheld_only it writes the
 * file only when no copy is held. Its load and view use a held copy that fits and otherwise read
 * the file. The factory functions build the self-energy text store and the paired record stores
 * for G and phonon self-energies.
 */
#include "transport/store/point_store.h"

#include <algorithm>
#include <cmath>
#include <span>
#include <stdexcept>
#include <string_view>
#include <utility>

#include "common/file_queue.h"
#include "common/text/free_format_input.h"
#include "common/text/record_file.h"
#include "common/text/text_error.h"
#include "common/text/text_file.h"

namespace transport {

using namespace cmn;
using complex = std::complex<double>;

namespace {

// Example: 42 gives "000042". Values outside 0..999999 throw out_of_range.
std::string six_digits(int v) {
  if (v < 0 || v > 999999) throw std::out_of_range("grid index or contact number outside 0..999999");
  std::string s = std::to_string(v);
  return std::string(6 - s.size(), '0') + s;
}

// The elements of a contiguous view (leading dimension = rows).
std::span<complex> elements(const ComplexView& g) {
  // A single column may have any leading dimension, since no stride between columns is used.
  if (g.ld() != g.rows() && g.cols() > 1) throw std::invalid_argument("stored matrix must be contiguous");
  return {g.data(), std::size_t(g.rows()) * std::size_t(g.cols())};
}

// A value other than +0.0 in either part (-0.0 counts).
bool nonzero(complex v) { return std::signbit(v.real()) || std::signbit(v.imag()) || v != 0.0; }

// Replaces the values of m by what its text reads back as. A value's text
// does not depend on the values around it, and +0.0 reads back as itself,
// so only the other values are written and read again, as one text.
void read_back(const ComplexView& m, const std::string& name) {
  // Reading back only the values other than +0.0 keeps the text short for the mostly-zero contact
  // matrices.
  std::vector<complex*> at;
  std::vector<complex> values;
  for (int j = 1; j <= m.cols(); ++j) {
    complex* c = m.col(j);
    for (int i = 0; i < m.rows(); ++i)
      if (nonzero(c[i])) {
        at.push_back(c + i);
        values.push_back(c[i]);
      }
  }
  if (values.empty()) return;
  const ComplexView column(values.data(), int(values.size()), 1, int(values.size()));
  parse_matrix_text(format_matrix_text(column), name, column);
  for (std::size_t k = 0; k < at.size(); ++k) *at[k] = values[k];
}

// The rows and columns of m (1-based) that hold a value other than +0.0.
void support(const ComplexView& m, std::vector<int>& rows, std::vector<int>& cols) {
  // Example: nonzeros at (2,1) and (2,3) of a 3 x 3 give rows {2} and cols {1,3}.
  std::vector<char> row_held(std::size_t(m.rows()), 0);
  rows.clear();
  cols.clear();
  for (int j = 1; j <= m.cols(); ++j) {
    const complex* c = m.col(j);
    bool any = false;
    for (int i = 0; i < m.rows(); ++i)
      if (nonzero(c[i])) row_held[std::size_t(i)] = any = true;
    if (any) cols.push_back(j);
  }
  for (int i = 1; i <= m.rows(); ++i)
    if (row_held[std::size_t(i - 1)]) rows.push_back(i);
}

}  // namespace

std::string step_text(int jstep) { return six_digits(jstep); }

std::string selfener_file(int jstep, int contact, const std::string& dir) {
  return dir + "/SelfEneR_" + six_digits(jstep) + "_" + six_digits(contact) + ".dat";
}
std::string gless_file(int jstep) { return "GL/GLESS_" + six_digits(jstep) + ".dat"; }
std::string ggreat_file(int jstep) { return "GG/GGREAT_" + six_digits(jstep) + ".dat"; }
std::string selfphless_file(int jstep) { return "SelfPhLess/SelfPhLess_" + six_digits(jstep) + ".dat"; }
std::string selfphgreat_file(int jstep) { return "SelfPhGreat/SelfPhGreat_" + six_digits(jstep) + ".dat"; }

void save_matrix(const std::string& name, const ComplexView& g) { write_matrix_record(name, elements(g)); }
void load_matrix(const std::string& name, const ComplexView& out) { read_matrix_record(name, elements(out)); }

// Values are read column by column; a non-blank line left after them throws a TextError naming
// that line.
void parse_matrix_text(std::string text, const std::string& name, const ComplexView& out) {
  StringSource src(std::move(text), name);
  {
    ListReader r(src);
    for (int j = 1; j <= out.cols(); ++j) {
      complex* c = out.col(j);
      for (int i = 0; i < out.rows(); ++i) r >> c[i];
    }
  }
  // The store holds one value a line: lines beyond n x n values come from
  // a larger device, whose leading values would mix its columns.
  for (std::string_view line; src.next_line(line);)
    if (line.find_first_not_of(" \t") != std::string_view::npos)
      throw TextError(
          name, src.line_number(),
          "more values than the " + std::to_string(out.rows()) + " x " + std::to_string(out.cols()) + " of the device");
}

void RecordCodec::write(const std::string& name, const ComplexView& m) { save_matrix(name, m); }
void RecordCodec::read(const std::string& name, const ComplexView& out) { load_matrix(name, out); }

void TextCodec::write(const std::string& name, const ComplexView& m) const {
  // With a queue the pieces are handed to it; otherwise the file is rewritten now. The pieces are
  // the same bytes for any thread count, so read_back's single-thread text parses to the same
  // values.
  std::vector<std::string> pieces = matrix_text_pieces(m, threads);
  if (queue)
    queue->write(name, std::move(pieces));
  else
    rewrite_file(name, pieces);
  read_back(m, name);
}
void TextCodec::read(const std::string& name, const ComplexView& out) {
  parse_matrix_text(read_whole_file(name), name, out);
}

// Example: a 100 x 100 matrix counts 100 x 100 x 16 = 160000 bytes.
double WholeMatrix::bytes(const ComplexView& m) { return double(m.rows()) * double(m.cols()) * sizeof(complex); }

void WholeMatrix::assign(const ComplexView& m) {
  rows_ = m.rows();
  cols_ = m.cols();
  values_.resize(std::size_t(rows_) * std::size_t(cols_));
  // Copies column by column, so m may have a leading dimension larger than its rows while values_
  // stays contiguous.
  for (int j = 1; j <= cols_; ++j) std::copy_n(m.col(j), rows_, values_.data() + std::size_t(rows_) * (j - 1));
}

void WholeMatrix::expand(const ComplexView& out) const {
  for (int j = 1; j <= cols_; ++j) std::copy_n(values_.data() + std::size_t(rows_) * (j - 1), rows_, out.col(j));
}

// Returns a view of the held values themselves, not of scratch. The leading dimension is at least
// 1 even for zero rows.
ComplexView WholeMatrix::view(const ComplexView&) {
  return ComplexView(values_.data(), rows_, cols_, std::max(rows_, 1));
}

// Scans the support once to size the offer; assign scans it again when the offer is taken.
double SupportBlock::bytes(const ComplexView& m) {
  std::vector<int> rows, cols;
  support(m, rows, cols);
  return bytes(rows.size(), cols.size());
}

double SupportBlock::bytes(std::size_t rows, std::size_t cols) {
  return double(rows) * double(cols) * sizeof(complex) + double(rows + cols) * sizeof(int);
}

void SupportBlock::assign(const ComplexView& m) {
  rows_ = m.rows();
  cols_ = m.cols();
  support(m, held_rows_, held_cols_);
  block_.clear();
  block_.reserve(held_rows_.size() * held_cols_.size());
  for (int j : held_cols_)
    for (int i : held_rows_) block_.push_back(m(i, j));
}

void SupportBlock::expand(const ComplexView& out) const {
  for (int j = 1; j <= out.cols(); ++j) std::fill_n(out.col(j), out.rows(), complex());
  const complex* v = block_.data();
  for (int j : held_cols_)
    for (int i : held_rows_) out(i, j) = *v++;
}

// Unlike WholeMatrix, the values are expanded into scratch, and scratch is returned.
ComplexView SupportBlock::view(const ComplexView& scratch) const {
  expand(scratch);
  return scratch;
}

// Entries are laid out point by point, with planes within each point. Negative counts give an
// empty store.
template <class Codec, class Held>
PointStore<Codec, Held>::PointStore(FileName file, int planes, int points, MemoryBudget& budget, StoreFiles files)
    : file_(std::move(file)),
      files_(files),
      planes_(std::max(planes, 0)),
      budget_(budget),
      entries_(std::size_t(std::max(points, 0)) * std::size_t(planes_)) {}

template <class Codec, class Held>
auto PointStore<Codec, Held>::entry(int jstep, int k) -> Entry* {
  // An index outside the store gives nullptr, so save and load fall back to the file. Example:
  // jstep 2, planes 3, k 1 gives slot 6.
  if (jstep < 0 || k < 1 || k > planes_) return nullptr;
  const std::size_t at = std::size_t(jstep) * std::size_t(planes_) + std::size_t(k - 1);
  return at < entries_.size() ? &entries_[at] : nullptr;
}

template <class Codec, class Held>
void PointStore<Codec, Held>::offer(Entry& e, const ComplexView& m) {
  // An entry refused once is never offered again, even when space frees up later.
  if (e.offered && !e.held) return;  // refused once: read from its file
  e.offered = true;
  // A held copy gives its bytes back; the new values take their place when
  // the budget still has room for them.
  budget_.give(e.bytes);
  e.bytes = 0.0;
  const double bytes = Held::bytes(m);
  // On refusal the old copy is dropped, since it no longer matches m.
  if (!budget_.take(bytes)) {
    e.held.reset();
    return;
  }
  e.bytes = bytes;
  if (e.held)
    e.held->assign(m);
  else
    e.held.emplace(m);
}

template <class Codec, class Held>
void PointStore<Codec, Held>::save(int jstep, const ComplexView& m, int k) {
  Entry* e = entry(jstep, k);
  // With unheld_only, a held matrix has no file. If a later offer is refused, the file is written
  // at that save.
  if (files_ == StoreFiles::unheld_only) {
    if (e) offer(*e, m);
    if (!e || !e->held) codec_.write(file_(jstep, k), m);
    return;
  }
  // Otherwise the file is always written before the offer.
  codec_.write(file_(jstep, k), m);
  if (e) offer(*e, m);
}

template <class Codec, class Held>
void PointStore<Codec, Held>::load(int jstep, const ComplexView& out, int k) {
  const Entry* e = entry(jstep, k);
  // A held copy is used only when fits(out) accepts it; otherwise the file is read.
  if (e && e->held && e->held->fits(out))
    e->held->expand(out);
  else
    codec_.read(file_(jstep, k), out);
}

template <class Codec, class Held>
ComplexView PointStore<Codec, Held>::view(int jstep, const ComplexView& scratch, int k) {
  Entry* e = entry(jstep, k);
  // The view can be the held storage (WholeMatrix) or scratch filled from a block or file.
  if (e && e->held && e->held->fits(scratch)) return e->held->view(scratch);
  codec_.read(file_(jstep, k), scratch);
  return scratch;
}

template <class Codec, class Held>
void PointStore<Codec, Held>::save_point(int jstep, ComplexStack& stack) {
  for (int k = 1; k <= stack.count(); ++k) save(jstep, stack.plane(k), k);
}

template <class Codec, class Held>
void PointStore<Codec, Held>::load_point(int jstep, ComplexStack& stack) {
  for (int k = 1; k <= stack.count(); ++k) {
    load(jstep, stack.plane(k), k);
    // The first load of an entry never offered holds what was read, which lets a store from an
    // earlier run be cached.
    if (Entry* e = entry(jstep, k); e && !e->offered) offer(*e, stack.plane(k));
  }
}

template class PointStore<TextCodec, SupportBlock>;
template class PointStore<RecordCodec, WholeMatrix>;

SelfEnergyStore selfenergy_store(int ncont, int ntot, MemoryBudget& budget) {
  // Grid points 0..ntot make ntot+1 points, with one plane per contact.
  return SelfEnergyStore([](int j, int k) { return selfener_file(j, k); }, ncont, ntot + 1, budget);
}

namespace {

LesserGreater record_pair(std::string (*less)(int), std::string (*great)(int), int ntot, MemoryBudget& budget) {
  // Each store has one plane and uses unheld_only, so a matrix that is held writes no file.
  return {RecordStore([less](int j, int) { return less(j); }, 1, ntot + 1, budget, StoreFiles::unheld_only),
          RecordStore([great](int j, int) { return great(j); }, 1, ntot + 1, budget, StoreFiles::unheld_only)};
}

}  // namespace

LesserGreater green_function_store(int ntot, MemoryBudget& budget) {
  return record_pair(gless_file, ggreat_file, ntot, budget);
}

LesserGreater phonon_selfenergy_store(int ntot, MemoryBudget& budget) {
  return record_pair(selfphless_file, selfphgreat_file, ntot, budget);
}

}  // namespace transport
