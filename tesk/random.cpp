#include "tesk/random.h"

#include "common/text/free_format_output.h"
#include "common/text/program_stop.h"
#include "common/text/text_error.h"

namespace tesk {

using namespace cmn;

namespace {
// Start value, decrement and modulus of the arithmetic sequence:
// 362436, 7654321 and 16777213 in units of 2^-24.
constexpr double c_start = 362436.0 / 16777216.0;
constexpr double c_decrement = 7654321.0 / 16777216.0;
constexpr double c_modulus = 16777213.0 / 16777216.0;
}  // namespace

void rmarin(int ij, int kl, LineSink& out) {
  if (ij < 0 || ij > 31328 || kl < 0 || kl > 30081) {
    list_write(out, "First seed must be in (0,31328)");
    stop_program(StopKind::error, to_output(out), "Second seed must be in (0,30081)");
  }
  int i = (ij / 177) % 177 + 2;
  int j = ij % 177 + 2;
  int k = (kl / 169) % 178 + 1;
  int l = kl % 169;
  // Each lattice entry takes 24 bits: a lagged product generator modulo
  // 179 (three lags) decides each bit together with a congruential
  // sequence modulo 169.
  for (int entry = 1; entry <= 97; ++entry) {
    double s = 0.0;
    double t = 0.5;
    for (int bit = 1; bit <= 24; ++bit) {
      const int m = ((i * j) % 179) * k % 179;
      i = j;
      j = k;
      k = m;
      l = (53 * l + 1) % 169;
      if ((l * m) % 64 >= 32) s += t;
      t *= 0.5;
    }
    raset1.ranu(entry) = s;
  }
  raset2 = {c_start, c_decrement, c_modulus};
  raset3 = {97, 33};
  raset4.raninit = true;
}

double ranmar(LineSink& out) {
  if (!raset4.raninit) {
    stop_program(StopKind::error, to_output(out), "Call the init routine RMARIN before calling RANMAR");
  }
  auto& ranu = raset1.ranu;
  auto& [i97, j97] = raset3;
  double u = ranu(i97) - ranu(j97);
  if (u < 0.0) u += 1.0;
  ranu(i97) = u;
  if (--i97 == 0) i97 = 97;
  if (--j97 == 0) j97 = 97;
  raset2.ranc -= raset2.rancd;
  if (raset2.ranc < 0.0) raset2.ranc += raset2.rancm;
  u -= raset2.ranc;
  if (u < 0.0) u += 1.0;
  return u;
}

}  // namespace tesk
