// Lattice sums of the charge interaction in a periodic cell.
//
// The periodic gamma of two atoms is split into the Coulomb part 1/d,
// summed over all images by the Ewald method (`phi`, `phi1`), and the
// short-range rest gamma - 1/d, summed directly over image cells
// (`shortrange`, `shortrange1`). Every sum runs over cube shells of
// lattice (or reciprocal-lattice) vectors and stops when the terms of one
// shell add up to no more than the tolerance; it stops the program when
// its last allowed shell has not got there.
//
// Units: Bohr, 1/Bohr for reciprocal vectors, Hartree for potentials of
// unit charges (atomic units).
#pragma once

#include <array>
#include <optional>
#include <span>
#include <vector>

#include "common/farray.h"
#include "common/text/text_file.h"
#include "engine/tables/structure_file.h"

namespace engine {

using cmn::LineSink;
using cmn::TextFile;

using Vec3 = std::array<double, 3>;

// Constants of the lattice sums, single-precision literals as doubles.
namespace ewald_const {
inline constexpr double pi = 3.1415927410125732;
inline constexpr double two_pi = 6.2831854820251465;
inline constexpr double four_pi = 12.566370964050293;
inline constexpr double sqrt_pi = 1.772453875567027;
inline constexpr double two_over_sqrt_pi = 1.1283791513955073;
inline constexpr double zero_distance = 9.999999682655225e-21;   // 1e-20
inline constexpr double short_distance = 9.999999974752427e-07;  // 1e-6
inline constexpr double extra_measure = 9.99999993922529e-09;    // 1e-8
inline constexpr double gamma_tol = 9.99999993922529e-09;        // tolerance of the gamma sums
}  // namespace ewald_const

// c = a x b.
void cross(const Vec3& a, const Vec3& b, Vec3& c);

// Reciprocal basis (rows b_n with b_n . a_m = 2 pi delta_nm, 1/Bohr) and
// cell volume (Bohr^3) of the lattice whose rows are a1, a2, a3.
void rezvol(const Lattice& latvec, Lattice& recbasis, double& vol);

// Complementary error function, Chebyshev fit (fractional error < 1.2e-7).
double terfc(double x);

// Size of the reciprocal-space and real-space terms at distance g (1/Bohr)
// or r (Bohr) for splitting parameter alpha (1/Bohr).
double gspace(double g, double alpha, double vol);
double rspace(double r, double alpha);
// How much faster the reciprocal terms fall between the second and third
// shortest vectors than the real-space terms do; grows with alpha.
double diffrecreal(double alpha, double gmin, double rmin, double vol);

// Ewald splitting parameter of the cell (1/Bohr): the alpha at which both
// halves of the sum decay alike. When the search fails it writes two
// warning lines to `out` and returns a fallback from the volume.
double getalpha(const Lattice& latvec, LineSink& out = TextFile::standard_output());

// Vectors n1 v1 + n2 v2 + n3 v3 of one cube shell max(|n1|,|n2|,|n3|) = s,
// in the order n1 (outermost), n2, n3 ascending. Shells are built on first
// use and kept up to `cached_shells`; later shells are built into scratch
// on every call (the span then lives until the next call).
class LatticeShells {
 public:
  explicit LatticeShells(const Lattice& basis);
  std::span<const Vec3> shell(int s);
  // Shell s as built so far, without building it: empty when it is not.
  // Safe to call from several threads while nobody builds.
  std::span<const Vec3> built(int s) const;

  static constexpr int cached_shells = 24;

 private:
  void build(int s, std::vector<Vec3>& into) const;
  Lattice basis_;
  std::vector<Vec3> vectors_;       // shells 0..built_ back to back
  std::vector<std::size_t> start_;  // start_[s] .. start_[s+1]: shell s
  std::vector<Vec3> scratch_;
};

// One reciprocal vector with the factors of its Ewald term that do not
// depend on the position: damping = exp(|G|^2 / (-4 alpha^2)), g2 = |G|^2.
struct ReciprocalPoint {
  Vec3 g;
  double damping;
  double g2;
  double weight;  // damping / g2
};

// Scratch of the image sums of one pair: the first n images of one shell
// kept for the sum, as columns that the term passes run through (struct
// of arrays, so that the passes vectorise). One per thread.
struct ImageScratch {
  std::size_t n = 0;
  std::vector<double> dx, dy, dz;  // d = r - R (Bohr)
  std::vector<double> dist2;       // |d|^2
  std::vector<double> dist;        // |d|
  std::vector<double> a, b;        // per-pass work
};

// How one lattice sum ended: after shell `last` (0 is the origin), with or
// without reaching the tolerance.
struct SumEnd {
  int last = 0;
  bool converged = true;
};

// The six lattice sums and their messages when they do not converge.
enum class LatticeSum { phi_reciprocal, phi_real, phi1_reciprocal, phi1_real, shortrange, shortrange1 };
// Writes the sum's message to standard error and stops the program.
[[noreturn]] void stop_unconverged(LatticeSum sum);

// A periodic cell prepared for the lattice sums: reciprocal basis, volume,
// splitting parameter and the vector shells. Built once per matrix build.
// The const members may be used from several threads at once; the others
// build their tables on first use.
class EwaldCell {
 public:
  // With the splitting parameter of `getalpha` (its warnings go to `out`).
  explicit EwaldCell(const Lattice& latvec, LineSink& out = TextFile::standard_output());
  // With a given splitting parameter (1/Bohr).
  EwaldCell(const Lattice& latvec, double alpha);

  const Lattice& latvec() const { return latvec_; }
  const Lattice& recbasis() const { return recbasis_; }
  double vol() const { return vol_; }
  double alpha() const { return alpha_; }
  // Coordinates of r along a1, a2, a3 (b_n . r / 2 pi).
  Vec3 fractional(const Vec3& r) const;
  // Distance between neighbouring lattice planes n1, n2 or n3 = const
  // (2 pi / |b_n|, Bohr).
  double plane_spacing(int n) const { return spacing_[std::size_t(n) - 1]; }

  // Lattice shell s when it is one of the `listed_shells` innermost ones,
  // which the cell lists when it is made; empty beyond them.
  std::span<const Vec3> listed_lattice_shell(int s) const { return lattice_.built(s); }
  static constexpr int listed_shells = 4;
  // Reciprocal shell s >= 1 (G = 0 is never part of a sum). Its second
  // half holds the negatives of the first half in reverse order: point
  // n-1-p is -G_p, bit for bit.
  std::span<const ReciprocalPoint> reciprocal_shell(int s);

  // Squared distances beyond which a term of `shortrange` (first) or of
  // `shortrange1` (second) is exactly zero, for Hubbard values ua, ub.
  struct ZeroTerms {
    double ua, ub, value2, derivative2;
  };
  ZeroTerms zero_terms(double ua, double ub);

  // Scratch of one reciprocal shell (per point of its first half).
  std::vector<double>& shell_scratch() { return scratch_; }
  // Scratch of the image sums of the single-pair functions below.
  ImageScratch& image_scratch() { return image_scratch_; }

 private:
  Lattice latvec_, recbasis_;
  double vol_ = 0.0, alpha_ = 0.0;
  std::array<double, 3> spacing_{};
  LatticeShells lattice_, reciprocal_;
  std::vector<ReciprocalPoint> recip_points_;   // shells 1..n back to back
  std::vector<std::size_t> recip_start_{0, 0};  // recip_start_[s] .. [s+1]
  std::vector<ZeroTerms> zero_terms_;           // one per pair of Hubbard values met
  std::vector<double> scratch_;
  ImageScratch image_scratch_;
};

// Ewald potential at r of a lattice of unit charges in a neutralising
// background (Hartree per unit charge); at r = 0 the charge's own
// potential is left out.
double phi(const Vec3& r, EwaldCell& cell, double tol);
// Gradient of `phi` with respect to r (0 at r = 0).
Vec3 phi1(const Vec3& r, EwaldCell& cell, double tol);
// Sum over images R of gamma(|r - R|) - 1/|r - R| for Hubbard values ua,
// ub (Hartree); the image at r - R = 0 contributes the on-site gamma.
double shortrange(const Vec3& r, EwaldCell& cell, double ua, double ub, double tol);
// Gradient of `shortrange` with respect to r.
Vec3 shortrange1(const Vec3& r, EwaldCell& cell, double ua, double ub, double tol);

// The parts of the four sums above, which report how they ended instead of
// stopping the program; the pair-matrix sums use them too.
//
// Reciprocal-space sum of `phi` before the factor 4 pi / V, and of `phi1`
// (the vector) before the same factor.
double phi_reciprocal(const Vec3& r, EwaldCell& cell, double tol, SumEnd& end);
Vec3 phi1_reciprocal(const Vec3& r, EwaldCell& cell, double tol, SumEnd& end);
// `phi` and `phi1` from their real-space and reciprocal sums (the latter
// before 4 pi / V).
double phi_value(const Vec3& r, const EwaldCell& cell, double real, double reciprocal);
Vec3 phi1_value(const EwaldCell& cell, const Vec3& real, const Vec3& reciprocal);

// The two sums of one pair over lattice images: the real-space sum of
// `phi` (or `phi1`) and the sum of `shortrange` (or `shortrange1`). Both
// run over the same images d = r - R, so the images of each shell are
// gathered once for both; each sum takes those within its own radius, in
// the shell's order, and ends at its own shell. Real-space images whose
// terms lie below the rounding of the pair's total are left out (see
// ewald.cpp); short-range terms vanish beyond the radius of zero_terms.
struct ShortRangeTerms {
  double ua, ub;  // Hubbard values (Hartree)
  double zero2;   // squared radius of EwaldCell::zero_terms for this sum
};
// What the two sums of `phi` and `shortrange` reached (T = double) or of
// `phi1` and `shortrange1` (T = Vec3), and how each ended.
template <class T>
struct RealSpaceSums {
  T real{}, shortrange{};
  SumEnd real_end, shortrange_end;
};
// With `real` false the real-space sum, without `shortrange` the
// short-range sum is not formed (it stays 0).
RealSpaceSums<double> real_space_value(const Vec3& r, const EwaldCell& cell, bool real,
                                       const std::optional<ShortRangeTerms>& shortrange, double tol, ImageScratch& w);
RealSpaceSums<Vec3> real_space_gradient(const Vec3& r, const EwaldCell& cell, bool real,
                                        const std::optional<ShortRangeTerms>& shortrange, double tol, ImageScratch& w);

}  // namespace engine
