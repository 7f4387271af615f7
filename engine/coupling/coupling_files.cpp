#include "engine/coupling/coupling_files.h"

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <system_error>

#include "common/lapack.h"
#include "common/text/fixed_format.h"
#include "common/text/program_stop.h"
#include "common/text/record_file.h"
#include "common/text/text_error.h"
#include "common/text/text_file.h"
#include "engine/units.h"

namespace engine {

using namespace cmn;

namespace {

const std::string coupl_dir = "COUPL";
constexpr double written_threshold = 1e-12;  // smaller elements are not stored

// The record file `name`, to be rewritten whole: it replaces the earlier
// one when closed (also with no record), never before.
RecordFile& replaced_record_file(const std::string& name) {
  RecordFile& f = RecordFile::open(name);
  f.rewind();
  f.truncate();
  return f;
}

// "(F8.3,<count><field>)": one line per orbital whatever the mode count.
Layout orbital_line(int count, const char* field) {
  std::string text = "(F8.3";
  if (count > 0) text.append(",").append(std::to_string(count)).append(field);
  return Layout(text + ")");
}

[[noreturn]] void reject_record(const std::string& file, long record, int i, int j, int n) {
  stop_program(StopKind::error, to_error,
               "ERROR " + file + " record " + std::to_string(record) + ": index (" + std::to_string(i) + ", " +
                   std::to_string(j) + ") outside 1.." + std::to_string(n));
}

// A stored element v that, times the factor scale x degeneracy, is not
// finite: a value in the file that is not (a damaged or foreign record), or
// a scale beyond reason.
[[noreturn]] void reject_value(const std::string& file, long record, int i, int j, double v, double factor) {
  std::string what = "element (" + std::to_string(i) + ", " + std::to_string(j) + ") = " + message_number(v);
  if (std::isfinite(v)) what += " times scale and degeneracy " + message_number(factor);
  stop_program(StopKind::error, to_error,
               "ERROR " + file + " record " + std::to_string(record) + ": " + what + " is not finite");
}

}  // namespace

TextFile& replaced_text_file(const std::string& name) {
  TextFile& f = TextFile::open(name);
  f.rewind();
  f.truncate();
  return f;
}

std::string mode_digits(int mode) {
  static const Layout digits("(I4.4)");
  std::string number = fmt_string(digits, mode);
  number.pop_back();  // the line end
  return number;
}

std::string couplmat_name(int mode) { return coupl_dir + "/COUPLMAT" + mode_digits(mode) + ".DAT"; }

void outmat_r(RecordFile& file, MatrixView<const double> a, int m) {
  RecordBuilder r;
  for (int i = 1; i <= m; ++i)
    for (int j = 1; j <= i; ++j) {
      const double v = a(i, j);
      if (std::abs(v) <= written_threshold) continue;
      r.clear();
      r << std::int32_t(i) << std::int32_t(j) << v;
      file.write(r);
    }
}

void write_coupling_matrix(int mode, const Mat<double>& c) {
  // A directory that cannot be made shows as the error of the record layer
  // at the creation of the file, which names it.
  std::error_code ignored;
  std::filesystem::create_directories(coupl_dir, ignored);
  RecordFile& f = replaced_record_file(couplmat_name(mode));
  outmat_r(f, MatrixView<const double>(c.data(), c.rows(), c.cols()), c.rows());
  f.close();
}

bool load_coupling_matrix(int mode, double scale, int deg, RealView c) {
  for (int j = 1; j <= c.cols(); ++j)
    for (int i = 1; i <= c.rows(); ++i) c(i, j) = 0.0;
  const std::string name = couplmat_name(mode);
  if (!std::filesystem::is_regular_file(name)) return false;
  RecordFile& f = RecordFile::open(name, OpenStatus::old);
  f.rewind();
  const int n = c.rows();
  Record rec;
  for (long number = 1; f.read(rec); ++number) {
    const int i = rec.i32();
    const int j = rec.i32();
    const double v = rec.f64();
    if (i < 1 || i > n || j < 1 || j > n) {
      f.close();
      reject_record(name, number, i, j, n);
    }
    const double value = v * scale * deg;
    if (!std::isfinite(value)) {
      f.close();
      reject_value(name, number, i, j, v, scale * deg);
    }
    c(i, j) = value;
    c(j, i) = value;
  }
  f.close();
  return true;
}

void write_coupldmo(std::span<const double> ev, const Mat<double>& u, int first_row,
                    const std::vector<CouplingMatrix>& coupling) {
  const int ndim = u.cols();
  const int modes = static_cast<int>(coupling.size());
  const int n = modes > 0 ? coupling.front()->rows() : 0;
  // diag(k, i) = u_i^T C_k u_i, from w = C_k U_D and the column sums of
  // U_D .* w.
  Mat<double> diag(std::max(modes, 1), std::max(ndim, 1));
  Mat<double> w(std::max(n, 1), std::max(ndim, 1));
  const double* ud = u.data() + (first_row - 1);
  for (int k = 1; k <= modes; ++k) {
    const Mat<double>& c = *coupling[std::size_t(k) - 1];
    lapack::dgemm('N', 'N', n, ndim, n, 1.0, c.data(), n, ud, u.rows(), 0.0, w.data(), w.rows());
    for (int i = 1; i <= ndim; ++i) {
      const double* ui = ud + std::size_t(u.rows()) * std::size_t(i - 1);
      const double* wi = w.col(i);
      double s = 0.0;
      for (int a = 0; a < n; ++a) s += ui[a] * wi[a];
      diag(k, i) = s;
    }
  }
  const Layout line = orbital_line(modes, "ES10.3");
  TextFile& f = replaced_text_file(coupl_dir + "/COUPLDMO.DAT");
  for (int i = 1; i <= ndim; ++i) {
    FormattedWriter wr(f, line);
    wr << ev[std::size_t(i) - 1] * ev_per_hartree_2114_single;
    for (int k = 1; k <= modes; ++k) wr << std::abs(diag(k, i));
    wr.end();
  }
  f.close();
}

void write_couplmo(std::span<const double> ev, const Mat<double>& coupling_mo) {
  const int modes = coupling_mo.cols();
  const Layout line = orbital_line(modes, "F8.3");
  TextFile& f = replaced_text_file(coupl_dir + "/COUPLMO.DAT");
  for (int i = 1; i <= static_cast<int>(ev.size()); ++i) {
    FormattedWriter wr(f, line);
    wr << ev[std::size_t(i) - 1];
    for (int k = 1; k <= modes; ++k) wr << std::abs(coupling_mo(i, k));
    wr.end();
  }
  f.close();
}

}  // namespace engine
