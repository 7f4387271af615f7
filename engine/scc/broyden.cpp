#include "engine/scc/broyden.h"

#include <cmath>
#include <span>
#include <string>
#include <vector>

#include "common/dense_matrix.h"
#include "common/text/fixed_format.h"
#include "common/text/program_stop.h"
#include "common/text/record_file.h"
#include "common/text/text_error.h"
#include "common/text/text_file.h"

namespace engine {

using namespace cmn;

namespace {
// Relative size of a residual change that is rounding noise of the charges.
constexpr double rounding_change = 1e-12;

using Vec = std::vector<double>;

const std::string log_name = "BROYD01";
const std::string state_name = "BROYD02";
const std::string pairs_name = "BROYD03";

constexpr double w0 = 1e-4;              // regularisation of the inverse
constexpr double weight_scale = 0.01;    // weight = 0.01 / |F|
constexpr double small_residual = 1e-7;  // |F| at or below: the largest weight
constexpr double large_weight = 1e5;
constexpr double min_weight = 1.0;

// The mixing state of one history, as the previous call left it in BROYD02
// and BROYD03, extended by this call.
struct BroydenHistory {
  double amix = 0.0;      // simple mixing parameter of the history
  int count = 0;          // iteration number of the call that wrote BROYD02
  Vec f, vin;             // residual and input charges of that iteration
  Mat<double> a;          // a(k, l) = <v_k | v_l>
  Vec w;                  // weight of each pair
  std::vector<Vec> u, v;  // the pairs, in iteration order
};

[[noreturn]] void foreign_history(int stored, int niter) {
  stop_program(StopKind::error, to_error,
               "ERROR BROYDEN02 holds the history of another sequence of iterations (stored iteration " +
                   std::to_string(stored) + ", current iteration " + std::to_string(niter) + ")");
}

double dot(const Vec& x, const Vec& y) {
  double s = 0.0;
  for (std::size_t i = 0; i < x.size(); ++i) s += x[i] * y[i];
  return s;
}

Vec read_vector(RecordFile& f, std::size_t n, int stored, int niter) {
  Record r = f.read();
  if (r.size() != n * sizeof(double)) foreign_history(stored, niter);
  Vec x(n);
  r.f64(x);
  return x;
}

void write_vector(RecordFile& f, const Vec& x) {
  RecordBuilder b;
  b << std::span<const double>(x);
  f.write(b);
}

// Records 1 to 3 of BROYD02: mixing parameter, count, residual, input.
void read_state(RecordFile& f, int niter, std::size_t n, BroydenHistory& h) {
  try {
    Record r;
    if (!f.read(r)) stop_program(StopKind::error, to_error, "ERROR UNEXPECTED END OF FILE BROYDEN02");
    h.amix = r.f64();
    h.count = r.i32();
  } catch (const RecordError&) {
    stop_program(StopKind::error, to_error, "ERROR UNEXPECTED END OF FILE BROYDEN02");
  }
  if (h.count < 1 || h.count > niter - 1) foreign_history(h.count, niter);
  h.f = read_vector(f, n, h.count, niter);
  h.vin = read_vector(f, n, h.count, niter);
}

// Records 4 and 5 of BROYD02 and the pairs of BROYD03 of the count - 1
// earlier iterations; a is sized for one more pair.
void read_pairs(RecordFile& state, RecordFile& pairs, int niter, std::size_t n, BroydenHistory& h) {
  const int nhist = h.count - 1;
  h.a.resize(h.count, h.count);
  h.w.assign(nhist, 0.0);
  if (nhist == 0) return;
  Record r = state.read();
  if (r.i32() != nhist || r.remaining() != std::size_t(nhist) * nhist * sizeof(double)) foreign_history(h.count, niter);
  for (int l = 1; l <= nhist; ++l)
    for (int k = 1; k <= nhist; ++k) h.a(k, l) = r.f64();
  Record rw = state.read();
  if (rw.size() != std::size_t(nhist) * sizeof(double)) foreign_history(h.count, niter);
  rw.f64(h.w);
  for (int k = 1; k <= nhist; ++k) {
    h.u.push_back(read_vector(pairs, n, h.count, niter));
    h.v.push_back(read_vector(pairs, n, h.count, niter));
  }
}

void write_state(RecordFile& f, const BroydenHistory& h, int count, const Vec& fnew, const Vec& vin) {
  f.rewind();
  RecordBuilder head;
  head << h.amix << std::int32_t(count);
  f.write(head);
  write_vector(f, fnew);
  write_vector(f, vin);
  const int nhist = static_cast<int>(h.w.size());
  if (nhist == 0) return;
  RecordBuilder a;
  a << std::int32_t(nhist);
  for (int l = 1; l <= nhist; ++l)
    for (int k = 1; k <= nhist; ++k) a << h.a(k, l);
  f.write(a);
  write_vector(f, h.w);
}

double residual_weight(double fnorm) {
  const double w = fnorm <= small_residual ? large_weight : weight_scale / fnorm;
  return std::fmax(w, min_weight);
}

// x := x - sum_i w_i gamma_i u_i with gamma_i = sum_j c_j w_j beta(j, i),
// beta = (w_i w_j a(i, j) + w0 delta_ij)^-1.
void broyden_correction(const BroydenHistory& h, const Vec& c, Vec& x) {
  const int l = static_cast<int>(h.w.size());
  Mat<double> d(l, l), beta(l, l);
  for (int j = 1; j <= l; ++j)
    for (int i = 1; i <= l; ++i) d(i, j) = h.w[i - 1] * h.w[j - 1] * h.a(i, j);
  for (int i = 1; i <= l; ++i) d(i, i) = h.w[i - 1] * h.w[i - 1] * h.a(i, i) + w0;
  if (const InversionStatus s = invr(beta.data(), d.data(), l, l); !s.ok())
    stop_inversion_failed(TextFile::standard_output(), s);
  for (int i = 1; i <= l; ++i) {
    double gamma = 0.0;
    for (int j = 1; j <= l; ++j) gamma += c[j - 1] * h.w[j - 1] * beta(j, i);
    for (std::size_t k = 0; k < x.size(); ++k) x[k] -= h.w[i - 1] * gamma * h.u[i - 1][k];
  }
}

void result_line(TextFile& log, int next) {
  static const Layout result("(TR10,'DENSITY FOR ITERATION',I4,' PREPARED')");
  fmt_write(log, result, next);
}

void first_iteration(double mixpar, const Vec& vin, const Vec& vout, RecordFile& state, TextFile& log, Vec& x) {
  BroydenHistory h;
  h.amix = mixpar;
  Vec f(vin.size());
  for (std::size_t i = 0; i < f.size(); ++i) f[i] = vout[i] - vin[i];
  write_state(state, h, 1, f, vin);
  for (std::size_t i = 0; i < f.size(); ++i) x[i] = vin[i] + h.amix * f[i];
  result_line(log, 2);
}

void later_iteration(int niter, const Vec& vin, const Vec& vout, RecordFile& state, RecordFile& pairs, TextFile& log,
                     Vec& x) {
  static const Layout mixing("(' IN MIXING: SIMPLE MIX PARAMETER',(F10.6,','),'  FOR ITER=',I5)");
  static const Layout norms("('  DFNORM ',E12.6,' FNORM ',E12.6)");
  static const Layout history_span("(' CURRENT ITER= ',I5,' INCLUDES VALUES FROM ITER=',I5)");
  static const Layout weighting("('  WEIGHTING SET =  ',E12.6)");
  const std::size_t n = vin.size();
  BroydenHistory h;
  read_state(state, niter, n, h);
  fmt_write(log, mixing, h.amix, niter + 1);

  Vec dv(n), df(n), f(n);
  for (std::size_t i = 0; i < n; ++i) {
    dv[i] = vin[i] - h.vin[i];
    df[i] = (vout[i] - h.f[i]) - vin[i];
    f[i] = vout[i] - vin[i];
  }
  const double dfnorm = std::sqrt(dot(df, df));
  const double fnorm = std::sqrt(dot(f, f));
  fmt_write(log, norms, dfnorm, fnorm);

  // New pair; a residual whose change is at the rounding level of the
  // charges (converged to machine precision, or not changed at all) gives
  // none: dividing that noise by its own tiny norm would make a direction of
  // pure noise and drive the mixing away from the converged charges. A zero
  // pair adds nothing to this or any later update, so the iteration mixes
  // simply.
  const double rounding_level = rounding_change * std::sqrt(dot(vin, vin));
  const bool new_direction = dfnorm > rounding_level;
  Vec u(n, 0.0), v(n, 0.0);
  if (new_direction)
    for (std::size_t i = 0; i < n; ++i) {
      u[i] = (h.amix * df[i] + dv[i]) / dfnorm;
      v[i] = df[i] / dfnorm;
    }

  const int l = h.count;
  pairs.rewind();
  fmt_write(log, history_span, l + 1, l);
  read_pairs(state, pairs, niter, n, h);
  Vec c(l);
  for (int k = 1; k < l; ++k) {
    h.a(l, k) = h.a(k, l) = dot(h.v[k - 1], v);
    c[k - 1] = dot(h.v[k - 1], f);
  }
  h.a(l, l) = dot(v, v);
  c[l - 1] = dot(v, f);
  write_vector(pairs, u);
  write_vector(pairs, v);
  pairs.rewind();
  h.u.push_back(std::move(u));
  h.v.push_back(std::move(v));

  h.w.push_back(residual_weight(fnorm));
  fmt_write(log, weighting, h.w.back());
  write_state(state, h, l + 1, f, vin);

  for (std::size_t i = 0; i < n; ++i) x[i] = vin[i] + h.amix * f[i];
  if (new_direction) broyden_correction(h, c, x);
  result_line(log, niter + 1);
}

// The three files of the history, open for one call: every call rewinds
// them. close() writes out the call's rewrites and reports a failure; a
// call that ends otherwise (an error on the way) abandons them, so the
// files keep what the previous call left, and nothing throws from the
// destructor.
class BroydenFiles {
 public:
  BroydenFiles()
      : log(TextFile::open(log_name)), state(RecordFile::open(state_name)), pairs(RecordFile::open(pairs_name)) {
    log.rewind();
    state.rewind();
    pairs.rewind();
  }
  ~BroydenFiles() {
    state.abandon();
    pairs.abandon();
    log.abandon();
  }
  BroydenFiles(const BroydenFiles&) = delete;
  BroydenFiles& operator=(const BroydenFiles&) = delete;
  // The first failure ends the call; the files not yet closed are then
  // abandoned by the destructor.
  void close() {
    state.close();
    pairs.close();
    log.close();
  }
  TextFile& log;
  RecordFile& state;
  RecordFile& pairs;
};

}  // namespace

void broyden(int niter, double mixpar, int nn, AtomValues& qmold, const AtomValues& qmat) {
  Vec vin(qmold.data(), qmold.data() + nn), vout(qmat.data(), qmat.data() + nn), x(nn);
  {
    BroydenFiles files;
    if (niter == 1)
      first_iteration(mixpar, vin, vout, files.state, files.log, x);
    else
      later_iteration(niter, vin, vout, files.state, files.pairs, files.log, x);
    files.close();
  }
  for (int i = 1; i <= nn; ++i) qmold(i) = x[i - 1];
}

}  // namespace engine
