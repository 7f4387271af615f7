#include "transport/green_store.h"

#include <cstddef>
#include <span>
#include <stdexcept>

#include "common/record_file.h"

namespace transport {

using namespace cmn;

namespace {

std::string six_digits(int v) {
  if (v < 0 || v > 999999) throw std::out_of_range("grid index or contact number outside 0..999999");
  std::string s = std::to_string(v);
  return std::string(6 - s.size(), '0') + s;
}

// The elements of a contiguous view (leading dimension = rows).
std::span<std::complex<double>> elements(const ComplexView& g) {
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

void GreenFiles::save_less(int jstep, const ComplexView& g) { save_matrix(gless_file(jstep), g); }
void GreenFiles::save_great(int jstep, const ComplexView& g) { save_matrix(ggreat_file(jstep), g); }
void GreenFiles::load_less(int jstep, const ComplexView& out) { load_matrix(gless_file(jstep), out); }
void GreenFiles::load_great(int jstep, const ComplexView& out) { load_matrix(ggreat_file(jstep), out); }

}  // namespace transport
