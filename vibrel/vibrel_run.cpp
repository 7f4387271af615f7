#include "vibrel/vibrel_run.h"

#include <algorithm>
#include <memory>
#include <string>

#include "common/text/free_format_input.h"
#include "common/text/free_format_output.h"
#include "common/text/program_stop.h"
#include "common/text/text_error.h"
#include "common/text/text_fixed.h"
#include "vibrel/displaced_pairs.h"
#include "vibrel/eigen_driver.h"
#include "vibrel/hessian_preparation.h"
#include "vibrel/input_files.h"
#include "vibrel/mode_reports.h"
#include "vibrel/normal_modes.h"
#include "vibrel/reference_geometry.h"
#include "vibrel/report_heading.h"
#include "vibrel/result_checks.h"
#include "vibrel/rigid_motions.h"
#include "vibrel/vibrel_tables.h"

namespace vibrel {

using namespace cmn;

namespace {

// Length of the atom-count answer as it is kept.
constexpr std::size_t count_length = 60;

// The three answers.
struct Answers {
  int nat = 0;
  bool project = false;
  bool eigenvectors = false;
};

// A flag answer: true when its text begins with T or t, false when with F
// or f, so that T, TRUE, true and t all read as true. A leading period is
// passed over, so that .TRUE. and .FALSE. keep their meaning. A text that
// begins with neither (X, yes, 1) answers no yes-or-no question: it is an
// error of the text layer naming it, so that a misspelt flag is not taken
// for either value.
bool flag_value(const std::string& text, const LineSource& in) {
  const std::size_t first = text.starts_with('.') ? 1 : 0;
  const char c = first < text.size() ? text[first] : ' ';
  if (c == 'T' || c == 't') return true;
  if (c == 'F' || c == 'f') return false;
  throw TextError(in.name(), in.line_number(), "expected a logical value (T or F), read '" + text + "'");
}

// The three answers, as texts: the atom count, then the two flags, each
// judged on the line where it stands (a flag left out by a null value or
// a "/" stays false). The atom count is then read from its text. A count
// beyond the capacity, or below 1, which leaves nothing to analyse, is
// refused before any table is made.
Answers read_answers(LineSource& in, LineSink& out) {
  list_write(out);
  std::string snum;
  Answers a;
  {
    std::string project = "F", eigenvectors = "F";
    ListReader r(in);
    r >> snum >> project;
    a.project = flag_value(project, in);
    r >> eigenvectors;
    a.eigenvectors = flag_value(eigenvectors, in);
  }
  snum = fixed_text(snum, count_length);
  list_write(out, "Computing frequencies ...");
  StringSource count(snum, in.name());
  ListReader r(count);
  r >> a.nat;
  if (a.nat > natmax) stop_program(StopKind::error, to_output(out), "number of atoms to large !!");
  if (a.nat < 1) {
    list_write(out, "number of atoms must be at least 1");
    end_after_message(out);
  }
  return a;
}

// Energy check, symmetrisation and projection.
void prepare_hessian(VibrelInput& v, ModeAnalysis& m, LineSink& out) {
  write_heading(out, "Checking energy of non-vibrational modes");
  report_rigid_motion_energy(v.n3, v.ntr, v.hess, v.tr, out);
  list_write(out);
  symmetrize_hessian(v.n3, v.hess);
  if (v.project) {
    list_write(out, "Projecting out translational and rotational space");
    list_write(out);
    project_rigid_motions(v.n3, v.ntr, v.hess, v.over, v.tr, m.evc);
  }
  // Forces so large that the geometric means or the projection overflow
  // leave nothing to analyse: every result would be NaN.
  if (!hessian_finite(v.n3, v.hess)) report_corrupt_input(out);
}

// The reports and result files; ir.out only when its intensities can all be
// printed.
void write_results(const VibrelInput& v, const ModeAnalysis& m, bool intensities, LineSink& out) {
  write_frequency_table(v, m, out);
  write_wavenumber_file(v, m, out);
  if (intensities) write_intensity_file(v, m, out);
  if (v.eigenvectors) {
    write_eigenvector_table(v, m, out);
    write_eigenvector_files(v, m, out);
  }
  write_predicted_geometry(v, m, out);
  write_miscellaneous(v, m, out);
  list_write(out);
}

}  // namespace

void run_vibrel(LineSource& in, LineSink& out) {
  const Answers answers = read_answers(in, out);
  auto v = std::make_unique<VibrelInput>();
  v->nat = answers.nat;
  v->n3 = 3 * answers.nat;
  v->project = answers.project;
  v->eigenvectors = answers.eigenvectors;
  read_masses(*v, out);
  read_reference_geometry(*v, out);
  rigid_motion_vectors(*v, out);
  find_inversion_partners(*v, out);
  read_displaced_pairs(*v, out);

  auto m = std::make_unique<ModeAnalysis>();
  prepare_hessian(*v, *m, out);
  // hessian.dat holds what the forces gave, whatever the eigenproblem makes
  // of it: it is written before the eigen driver, which ends the run on a
  // mass that is not positive.
  write_hessian_file(v->n3, v->hess);
  list_write(out, "Diagonalizing hessian matrix");
  list_write(out);
  diagt(v->n3, v->hess, v->over, m->ev, m->evc, m->sc);
  analyse_modes(*v, *m);
  check_results(*v, *m, out);
  const std::string intensities = unprintable_intensities(*v, *m);
  write_results(*v, *m, intensities.empty(), out);
  // Everything else is written: the run still ends as a failure, so that a
  // script notices the ir.out of an earlier run.
  if (!intensities.empty()) stop_program(StopKind::error, to_error, intensities);
}

}  // namespace vibrel
