#include "vibrel/result_checks.h"

#include <cmath>
#include <string>

#include "common/text/fixed_format.h"
#include "common/text/free_format_output.h"
#include "common/text/text_error.h"
#include "vibrel/input_files.h"
#include "vibrel/normal_modes.h"
#include "vibrel/reference_geometry.h"

namespace vibrel {

using namespace cmn;

namespace {

// The field of the wavenumbers and intensities (ev.out, ir.out, es.xmo) and
// of the mode vectors in es.xmo: F14.6. es.out holds the mode vectors and
// their products with the positions as F20.12.
bool fits_mode_files(double x) { return fits_fixed(x, 14, 6); }
bool fits_es_out(double x) { return fits_fixed(x, 20, 12); }

// The coordinate behind an out-of-range result of mode k: the one where the
// mode's weight times size(q), the magnitude of what was read for q, is
// largest. The weight is the square of the mode's component there, or the
// inverse mass when the mode itself is not finite.
template <class Size>
int coordinate_behind(const VibrelInput& v, const ModeAnalysis& m, int k, const Size& size) {
  bool finite = true;
  for (int q = 1; q <= v.n3; ++q) finite = finite && std::isfinite(m.evc(q, k));
  int behind = 1;
  double largest = -1.0;
  for (int q = 1; q <= v.n3; ++q) {
    const double weight = finite ? m.evc(q, k) * m.evc(q, k) : 1.0 / v.over(q, q);
    if (weight * size(q) > largest) {
      largest = weight * size(q);
      behind = q;
    }
  }
  return behind;
}

// A mass below the tiny-mass warning: a mode's components, and with them
// its wavenumber and intensity, grow as one over its square root.
bool tiny_mass_of(const VibrelInput& v, int atom) { return v.over(3 * atom, 3 * atom) < tiny_mass; }
std::string mass_input(int atom) { return "the mass of atom " + std::to_string(atom) + " in MASSES-E0"; }

// The input read for coordinate q: the mass of its atom when that is tiny,
// otherwise `quantity` in the pair of files (named `prefix` and the pair's
// suffixes) that displaced q.
std::string input_of(const VibrelInput& v, int q, const std::string& quantity, const std::string& prefix) {
  static const char axis[] = "xyz";
  const int atom = (q - 1) / 3 + 1;
  if (tiny_mass_of(v, atom)) return mass_input(atom);
  return "the " + quantity + " in " + prefix + displacement_suffix(v.pair_atom(q), v.pair_step(q)) + " and " + prefix +
         displacement_suffix(v.pair_atom(q), v.pair_step(q) + 1) + ", the pair that displaces atom " +
         std::to_string(atom) + " along " + axis[(q - 1) % 3];
}

std::string forces_behind(const VibrelInput& v, const ModeAnalysis& m, int k) {
  return input_of(v, coordinate_behind(v, m, k, [&](int q) { return v.column_size(q); }), "forces", "FORCE.");
}

std::string dipoles_behind(const VibrelInput& v, const ModeAnalysis& m, int k) {
  const auto size = [&](int q) {
    double s = 0.0;
    for (int c = 1; c <= 3; ++c) s = s + v.dipdif(c, q) * v.dipdif(c, q);
    return s;
  };
  return input_of(v, coordinate_behind(v, m, k, size), "dipoles", "DIPOLE.");
}

[[noreturn]] void report(const std::string& what, double value, const std::string& input, LineSink& out) {
  list_write(out, "Result out of range: " + what + " = " + message_number(value));
  list_write(out, "It comes from " + input + ".");
  end_after_message(out);
}

std::string of_mode(const std::string& what, int k) { return what + " of mode " + std::to_string(k); }

// The three components of mode k on each atom (es.out and es.xmo) and their
// product with the atom's position (es.out). A finite component can leave
// its field only on an atom of tiny mass (a component is at most one over
// the square root of its mass); a finite product also when the position is
// far out.
void check_mode_vector(const VibrelInput& v, const ModeAnalysis& m, int k, LineSink& out) {
  for (int a = 1; a <= v.nat; ++a) {
    const auto on_atom = [&] { return of_mode("mode vector", k) + " on atom " + std::to_string(a); };
    const auto input = [&](double x, const std::string& otherwise) {
      return !std::isfinite(x) ? forces_behind(v, m, k) : tiny_mass_of(v, a) ? mass_input(a) : otherwise;
    };
    for (int c = 1; c <= 3; ++c) {
      const double x = component(m, k, a, c);
      if (!fits_mode_files(x)) report(on_atom() + " for es.out and es.xmo", x, input(x, forces_behind(v, m, k)), out);
    }
    const double p = position_dot_mode(v, m, k, a);
    if (!fits_es_out(p))
      report(on_atom() + " times its position for es.out", p,
             input(p, "the position of atom " + std::to_string(a) + " in POSITION.0"), out);
  }
}

void check_mode(const VibrelInput& v, const ModeAnalysis& m, int k, LineSink& out) {
  if (!fits_mode_files(m.ev(k)))
    report(of_mode("wavenumber (1/cm)", k) + " for ev.out", m.ev(k), forces_behind(v, m, k), out);
  for (double content : {m.chtrans(k), m.chrot(k)})
    if (!std::isfinite(content))
      report(of_mode("translational or rotational content", k), content, forces_behind(v, m, k), out);
  if (v.eigenvectors) check_mode_vector(v, m, k, out);
}

// The harmonic step to the minimum: with every mode in range, what makes
// it overflow is the reference forces divided by a mode's curvature (forces
// far beyond a molecule's, or a curvature near zero), named by the mode
// with the largest step.
void check_newton_step(const VibrelInput& v, const ModeAnalysis& m, LineSink& out) {
  const bool displacement = std::isfinite(m.total_displacement);
  if (displacement && std::isfinite(v.e0 + m.de)) return;
  int k = 1;
  for (int j = 2; j <= v.n3; ++j)
    if (std::fabs(m.expand(j)) > std::fabs(m.expand(k))) k = j;
  const std::string input = "the reference forces in FORCE.0 along mode " + std::to_string(k) + " (wavenumber " +
                            message_number(m.ev(k)) + " 1/cm)";
  if (!displacement) report("total displacement for the new geometry (Bohr)", m.total_displacement, input, out);
  report("predicted total energy for the new geometry (Hartree)", v.e0 + m.de, input, out);
}

}  // namespace

// Near the edge of the field it asks the writer itself, so that the check
// and the file agree on the rounding there; a value short of the edge by
// more than any rounding fits whatever its sign.
bool fits_fixed(double x, int width, int decimals) {
  if (!std::isfinite(x)) return false;
  if (std::fabs(x) < std::pow(10.0, width - decimals - 2) - 1.0) return true;
  std::string field;
  append_fixed_field(field, width, decimals, x);
  return field.find('*') == std::string::npos;
}

void check_results(const VibrelInput& v, const ModeAnalysis& m, LineSink& out) {
  for (int k = 1; k <= v.n3; ++k) check_mode(v, m, k, out);
  check_newton_step(v, m, out);
}

std::string unprintable_intensities(const VibrelInput& v, const ModeAnalysis& m) {
  int first = 0;
  int more = 0;
  for (int k = 1; k <= v.n3; ++k) {
    if (fits_mode_files(m.sir(k))) continue;
    if (first == 0) {
      first = k;
    } else {
      ++more;
    }
  }
  if (first == 0) return {};
  std::string line = "vibrel: ir.out left as it was: the infrared intensity of mode " + std::to_string(first) + ", " +
                     message_number(m.sir(first)) + ", does not fit its field F14.6";
  if (more > 0) line += " (nor do those of " + std::to_string(more) + (more == 1 ? " more mode)" : " more modes)");
  return line + "; it comes from " + dipoles_behind(v, m, first);
}

}  // namespace vibrel
