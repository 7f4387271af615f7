/*
 * Names per-point files with six-digit indices and implements PointRecords. Every save writes its
 * file, and when a budget grants room, an in-memory copy is also kept, which later loads and views
 * use instead of the file. held is the single test for a usable copy.
 */
#include "transport/green_store.h"

#include <algorithm>
#include <cstddef>
#include <span>
#include <stdexcept>

#include "common/record_file.h"

namespace transport {

using namespace cmn;

namespace {

std::string six_digits(int v) {
  // The bounds match the fixed width: 1000000 would need seven digits.
  if (v < 0 || v > 999999) throw std::out_of_range("grid index or contact number outside 0..999999");
  std::string s = std::to_string(v);
  return std::string(6 - s.size(), '0') + s;
}

// The elements of a contiguous view (leading dimension = rows).
std::span<std::complex<double>> elements(const ComplexView& g) {
  // A single column is contiguous whatever its leading dimension, so only multi-column views are
  // refused.
  if (g.ld() != g.rows() && g.cols() > 1) throw std::invalid_argument("stored matrix must be contiguous");
  return {g.data(), std::size_t(g.rows()) * std::size_t(g.cols())};
}

}  // namespace

std::string step_text(int jstep) { return six_digits(jstep); }

std::string selfener_file(int jstep, int contact) {
  return "SelfEneR/SelfEneR_" + six_digits(jstep) + "_" + six_digits(contact) + ".dat";
}
std::string gless_file(int jstep) { return "GL/GLESS_" + six_digits(jstep) + ".dat"; }
std::string ggreat_file(int jstep) { return "GG/GGREAT_" + six_digits(jstep) + ".dat"; }
std::string selfphless_file(int jstep) { return "SelfPhLess/SelfPhLess_" + six_digits(jstep) + ".dat"; }
std::string selfphgreat_file(int jstep) { return "SelfPhGreat/SelfPhGreat_" + six_digits(jstep) + ".dat"; }

void save_matrix(const std::string& name, const ComplexView& g) { write_matrix_record(name, elements(g)); }
void load_matrix(const std::string& name, const ComplexView& out) { read_matrix_record(name, elements(out)); }

PointRecords::PointRecords(std::string (*file)(int), int n, int points, MemoryBudget* budget)
    : file_(file), n_(n), budget_(budget), values_(budget ? std::size_t(std::max(points, 0)) : 0) {}

std::complex<double>* PointRecords::held(int jstep) {
  if (jstep < 0 || std::size_t(jstep) >= values_.size() || values_[std::size_t(jstep)].empty()) return nullptr;
  return values_[std::size_t(jstep)].data();
}

void PointRecords::save(int jstep, const ComplexView& g) {
  const std::span<std::complex<double>> v = elements(g);
  save_matrix(file_(jstep), g);
  // The file is written first; a copy is kept only for points inside the grid and full n x n
  // matrices.
  if (jstep < 0 || std::size_t(jstep) >= values_.size() || v.size() != std::size_t(n_) * std::size_t(n_)) return;
  auto& copy = values_[std::size_t(jstep)];
  // A point already held is overwritten without drawing on the budget again. A new one asks for
  // its bytes, for example n = 100 asks for 10000 × 16 = 160000, and stays file-only if refused.
  if (copy.size() == v.size() || budget_->take(double(v.size()) * sizeof(std::complex<double>)))
    copy.assign(v.begin(), v.end());
}

void PointRecords::load(int jstep, const ComplexView& out) {
  const std::span<std::complex<double>> v = elements(out);
  const std::complex<double>* h = held(jstep);
  // The size check keeps an n x n copy out of a view of another shape; such a view reads the file.
  if (h && v.size() == std::size_t(n_) * std::size_t(n_)) {
    std::copy_n(h, v.size(), v.data());
    return;
  }
  load_matrix(file_(jstep), out);
}

ComplexView PointRecords::view(int jstep, const ComplexView& scratch) {
  // The view aliases the stored copy, so a later save of this point changes what the caller reads;
  // the leading dimension is at least 1 for n = 0.
  if (std::complex<double>* h = held(jstep)) return ComplexView(h, n_, n_, std::max(n_, 1));
  load(jstep, scratch);
  return scratch;
}

}  // namespace transport
