#include "vibrel/eigen_driver.h"

#include <cmath>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "common/text/fixed_format.h"
#include "common/text/program_stop.h"
#include "common/text/text_error.h"
#include "common/text/text_file.h"
#include "vibrel/householder_ql.h"

namespace vibrel {

using namespace cmn;

namespace {

// The diagnostics file, created or overwritten from its start.
TextFile& open_diagnostics() {
  const char* env = std::getenv("FORT7");
  const std::string name = (env && *env) ? env : "fort.7";
  TextFile& f = TextFile::open(name);
  f.rewind();
  return f;
}

// A matrix row or column: i, then the values, nine on the first line and
// ten on each further one.
const Layout& numbered_values() {
  static const Layout layout("('0',I5,TR5,9D13.6,/,(TR1,10D13.6))");
  return layout;
}

// B is not positive definite: lists B's upper triangle row by row, then
// the eigenvalues of B (from its lower triangle as the failed factorisation
// left it) that are zero or negative, with their vectors, and ends the
// program with a line on standard error naming the cause and the file.
[[noreturn]] void report_not_positive_definite(int n, int ierr, RealView b, RealVector d, RealVector e, RealView z) {
  static const Layout header("('0ERROR IN REDUC',/,'0NON-POSITIVE DEFINITE MATRIX FOUND',/,' IERR=',I5,' =7*N+1')");
  static const Layout eigenvalue("(/,TR1,I3,E15.6)");
  TextFile& f = open_diagnostics();
  fmt_write(f, header, ierr);
  for (int i = 1; i <= n; ++i) {
    FormattedWriter w(f, numbered_values());
    w << i;
    for (int j = i; j <= n; ++j) w << b(i, j);
    w.end();
  }
  tred2(n, b, d, e, z);
  (void)imtql2(n, d, e, z);
  for (int i = 1; i <= n && !(d(i) > 0.0); ++i) {
    fmt_write(f, eigenvalue, i, d(i));
    FormattedWriter w(f, numbered_values());
    w << i;
    for (int k = 1; k <= n; ++k) w << z(k, i);
    w.end();
  }
  const std::string name = f.name();
  f.close();
  // The diagnostics go to the file alone: one line on standard error says
  // why the run stopped and where to look.
  stop_program(StopKind::error, to_error,
               "vibrel: the mass matrix is not positive definite (a mass in MASSES-E0 is 0 or below); "
               "diagnostics in " +
                   name);
}

}  // namespace

void report_tql2_failure(int ierr) {
  static const Layout message(
      "('0ERROR IN TQL2',/,'0MORE THAN 30 ITERATIONS ARE REQUIRED TO DETERMINE AN EIGENVALUE',/,"
      "' IERR IS SET TO THE INDEX OF THE FAULTY EIGENVALUE',/,"
      "' EIGENVALUE 1,2,...,IERR-1 ARE CORRECT  AND ORDERED BUT ARE NOT NECCESARILY THE LOWEST ONES',"
      "' IERR=',I3)");
  TextFile& f = open_diagnostics();
  fmt_write(f, message, ierr);
  f.close();
}

void diagt(int n, RealView a, RealView b, RealVector d, RealView z, RealVector work) {
  const int nm = a.ld();
  if (b.ld() != nm || z.ld() != nm || work.size() < 2 * nm) throw std::out_of_range("eigen driver tables");
  RealVector dl(work.data(), n);
  RealVector e(work.data() + nm, n);

  const int ierr = reduc(n, a, b, dl);
  if (ierr != 0) report_not_positive_definite(n, ierr, b, d, e, z);

  tred2(n, a, d, e, z);
  const int qlerr = tql2(n, d, e, z);
  if (qlerr != 0) report_tql2_failure(qlerr);

  // Unit length, then back to the vectors of the generalized problem, whose
  // length in the B metric is then 1.
  for (int i = 1; i <= n; ++i) {
    double* zi = z.col(i);
    double s = 0.0;
    for (int k = 0; k < n; ++k) s = s + zi[k] * zi[k];
    const double scale = 1.0 / std::sqrt(s);
    for (int k = 0; k < n; ++k) zi[k] = zi[k] * scale;
  }
  rebak(n, b, dl, n, z);
}

}  // namespace vibrel
