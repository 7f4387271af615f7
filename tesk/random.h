// Uniform random numbers: the universal generator of Marsaglia, Zaman and
// Tsang (a lagged Fibonacci subtraction generator with lags 97 and 33,
// combined with an arithmetic sequence), with its published seeding from
// two integers. Every value is a multiple of 2^-24; doubles carry them
// exactly.
#pragma once

#include "common/farray.h"
#include "common/text/text_file.h"

namespace tesk {

using cmn::FArray;
using cmn::LineSink;
using cmn::TextFile;

// The lattice of the lagged generator.
struct RaSet1 {
  FArray<double, 97> ranu;
};
// The arithmetic sequence: running value, decrement and modulus.
struct RaSet2 {
  double ranc = 0.0;
  double rancd = 0.0;
  double rancm = 0.0;
};
// The two lag indices into ranu.
struct RaSet3 {
  int rani97 = 0;
  int ranj97 = 0;
};
struct RaSet4 {
  bool raninit = false;  // rmarin has run
};

inline RaSet1 raset1;
inline RaSet2 raset2;
inline RaSet3 raset3;
inline RaSet4 raset4;

// Seeds the generator; 0 <= ij <= 31328 and 0 <= kl <= 30081. Seeds out of
// range write two lines to `out` and stop the program.
void rmarin(int ij, int kl, LineSink& out = TextFile::standard_output());

// The next number in [0, 1). Before rmarin it writes a line to `out` and
// stops the program.
double ranmar(LineSink& out = TextFile::standard_output());

}  // namespace tesk
