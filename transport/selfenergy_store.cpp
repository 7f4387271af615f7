/*
 * Writes and reads the contacts' self-energy text files and keeps each grid point's matrices in
 * memory as SupportBlocks while the budget has room. save writes each contact's file and then
 * replaces the caller's values with what the text parses back as, so a held copy equals a file
 * read. load has three cases. If the point was offered and is held, it expands the blocks. If it
 * was offered but not held, it reads the files. If it was never offered, it reads the files and
 * then offers the point. build_selfenergy_store computes and saves every grid point in parallel.
 */
#include "transport/selfenergy_store.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>

#include "common/free_format_input.h"
#include "common/free_format_output.h"
#include "common/text_error.h"
#include "common/text_file.h"
#include "transport/green_store.h"
#include "transport/self_energy.h"
#include "transport/surface_green.h"

namespace transport {

std::string format_matrix_text(const ComplexView& m) {
  StringSink sink;
  {
    ListWriter w(sink);
    for (int j = 1; j <= m.cols(); ++j) {
      const std::complex<double>* c = m.col(j);
      for (int i = 0; i < m.rows(); ++i) w << c[i];
    }
    // end() closes the statement before the sink's text is taken.
    w.end();
  }
  return sink.str();
}

void parse_matrix_text(std::string text, const std::string& name, const ComplexView& out) {
  StringSource src(std::move(text), name);
  {
    // The reader's scope closes before the trailing-line check, so that check sees only what the n
    // x n values left.
    ListReader r(src);
    for (int j = 1; j <= out.cols(); ++j) {
      std::complex<double>* c = out.col(j);
      for (int i = 0; i < out.rows(); ++i) r >> c[i];
    }
  }
  // The store holds one value a line: lines beyond n x n values come from
  // a larger device, whose leading values would mix its columns.
  for (std::string_view line; src.next_line(line);)
    if (line.find_first_not_of(" \t") != std::string_view::npos)
      throw TextError(name, src.line_number(),
                      "more values than the " + std::to_string(out.rows()) + " x " + std::to_string(out.cols()) +
                          " of the device");
}

namespace {

// A value other than +0.0 in either part (-0.0 counts).
bool held(std::complex<double> v) { return std::signbit(v.real()) || std::signbit(v.imag()) || v != 0.0; }

// Replaces the values of m by what its text reads back as. A value's text
// does not depend on the values around it, and +0.0 reads back as itself,
// so only the other values are written and read again, as one text.
void read_back(const ComplexView& m, const std::string& name) {
  // Example: for a 3 x 3 matrix with two values that are not +0.0, at holds their two addresses.
  // Those two values are formatted as one 2 x 1 text, parsed back, and written to their places.
  std::vector<std::complex<double>*> at;
  std::vector<std::complex<double>> values;
  for (int j = 1; j <= m.cols(); ++j) {
    std::complex<double>* c = m.col(j);
    for (int i = 0; i < m.rows(); ++i)
      if (held(c[i])) {
        at.push_back(c + i);
        values.push_back(c[i]);
      }
  }
  // A matrix of only +0.0 needs no text: it already reads back as itself.
  if (values.empty()) return;
  // The parse writes back into the same vector it was formatted from.
  const ComplexView column(values.data(), int(values.size()), 1, int(values.size()));
  parse_matrix_text(format_matrix_text(column), name, column);
  for (std::size_t k = 0; k < at.size(); ++k) *at[k] = values[k];
}

}  // namespace

// A row is kept if any column holds a value there, and a column is kept if any row does. Example:
// nonzeros at (1,2) and (3,4) give rows {1,3} and cols {2,4}. The block is then 2 x 2, and it also
// stores the +0.0 elements at (3,2) and (1,4).
SupportBlock::SupportBlock(const ComplexView& m) {
  std::vector<char> row_held(std::size_t(m.rows()), 0);
  for (int j = 1; j <= m.cols(); ++j) {
    const std::complex<double>* c = m.col(j);
    bool any = false;
    for (int i = 0; i < m.rows(); ++i)
      if (held(c[i])) row_held[std::size_t(i)] = any = true;
    if (any) cols_.push_back(j);
  }
  for (int i = 1; i <= m.rows(); ++i)
    if (row_held[std::size_t(i - 1)]) rows_.push_back(i);
  block_.reserve(rows_.size() * cols_.size());
  for (int j : cols_)
    for (int i : rows_) block_.push_back(m(i, j));
}

void SupportBlock::expand(const ComplexView& out) const {
  // The whole of out is zeroed first, because every element outside the block is +0.0.
  for (int j = 1; j <= out.cols(); ++j) std::fill_n(out.col(j), out.rows(), std::complex<double>());
  const std::complex<double>* v = block_.data();
  for (int j : cols_)
    for (int i : rows_) out(i, j) = *v++;
}

// Counts the block values and the two index lists only, as charged to the budget.
double SupportBlock::bytes() const {
  return double(block_.size()) * sizeof(std::complex<double>) + double(rows_.size() + cols_.size()) * sizeof(int);
}

// Grid points 0..ntot need ntot+1 entries; a negative ntot gives none, so every at() lookup throws
// out_of_range.
SelfEnergyStore::SelfEnergyStore(int ncont, int ntot, MemoryBudget& budget)
    : ncont_(ncont), budget_(budget), points_(ntot >= 0 ? std::size_t(ntot) + 1 : 0) {}

void SelfEnergyStore::offer(int jstep, const ComplexStack& parsed) {
  // at() throws out_of_range for a jstep outside 0..ntot.
  Point& point = points_.at(std::size_t(jstep));
  // A point is marked offered even when the budget refuses it, so later loads read its files
  // without offering it again.
  point.offered = true;
  std::vector<SupportBlock> blocks;
  double bytes = 0.0;
  for (int k = 1; k <= ncont_; ++k) {
    blocks.emplace_back(parsed.plane(k));
    bytes += blocks.back().bytes();
  }
  // The contacts are held all together or not at all. On refusal contacts stays empty and loads go
  // to the files. Bytes taken here are not given back by this store.
  if (budget_.take(bytes)) point.contacts = std::move(blocks);
}

void SelfEnergyStore::save(int jstep, ComplexStack& selfener) {
  for (int k = 1; k <= ncont_; ++k) {
    const std::string name = selfener_file(jstep, k);
    write_whole_file(name, format_matrix_text(selfener.plane(k)));
    // Read-back makes the caller's values, the held copy and every later file read agree bit for
    // bit.
    read_back(selfener.plane(k), name);
  }
  // The offer receives the read-back values, not the ones computed.
  offer(jstep, selfener);
}

void SelfEnergyStore::require_files() const {
  // Checks every contact of every point 0..ntot before anything is read, and throws on the first
  // missing file.
  for (std::size_t j = 0; j < points_.size(); ++j)
    for (int k = 1; k <= ncont_; ++k) {
      const std::string name = selfener_file(int(j), k);
      if (!TextFile::exists(name))
        throw TextError(name, 0,
                        "file not found: the stored self-energies are incomplete (compute them again with "
                        "calcselfener 1)");
    }
}

void SelfEnergyStore::load(int jstep, ComplexStack& selfener) {
  const Point& point = points_.at(std::size_t(jstep));
  if (point.offered) {
    for (int k = 1; k <= ncont_; ++k) load_contact(jstep, k, selfener.plane(k));
    return;
  }
  // A store of an earlier run: its first load reads every contact and
  // offers the point; each point is first loaded by one thread only.
  for (int k = 1; k <= ncont_; ++k) {
    const std::string name = selfener_file(jstep, k);
    parse_matrix_text(read_whole_file(name), name, selfener.plane(k));
  }
  offer(jstep, selfener);
}

void SelfEnergyStore::load_contact(int jstep, int k, const ComplexView& out) {
  const Point& point = points_.at(std::size_t(jstep));
  // Empty contacts means the point is not held, so the file is parsed instead.
  if (!point.contacts.empty()) {
    point.contacts[std::size_t(k - 1)].expand(out);
    return;
  }
  const std::string name = selfener_file(jstep, k);
  parse_matrix_text(read_whole_file(name), name, out);
}

void build_selfenergy_store(SelfEnergyStore& store, const TransportGrid& grid, double eta, const ComplexStack& hc,
                            const ComplexStack& sc, const ComplexStack& tm, const ComplexStack& st,
                            std::span<const ContactShape> contacts, std::vector<PointWorkspace>& work,
                            LineSink& out) {
  // Points 0..ntot run on as many threads as there are workspaces. Each save writes its own files,
  // so the in-order consume step has nothing to do. A failed surface Green's function stops the
  // run.
  for_grid_points(
      0, grid.ntot, static_cast<int>(work.size()),
      [&](int j, int worker) {
        PointWorkspace& w = work[worker];
        const std::complex<double> z(grid.energy(j), eta);
        stop_if_failed(surface_green(z, hc, sc, w.gs, contacts, w.kernels), out);
        selfenergy(z, w.gs, tm, st, w.selfener, contacts, w.kernels);
        store.save(j, w.selfener);
      },
      [](int) {});
}

}  // namespace transport
