/*
 * Adds the phonon-mode terms M G M to the lesser and, when scbon is set, greater phonon
 * self-energies, with weights taken from the mode population. M is the real coupling copied into a
 * complex workspace slot. Each term is formed as two products in workspace slots. On the last pass
 * the two lesser terms are also traced against G>, and these traces can be written as one output
 * row.
 */
#include "transport/phonon_self_energy.h"

#include <stdexcept>

#include "common/fixed_format.h"
#include "common/matrix_products.h"
#include "transport/elementwise.h"

namespace transport {

namespace {

using complex = std::complex<double>;

// U = M G M (M G first) into the workspace.
ComplexView sandwich(const ComplexView& m, const ComplexView& g, KernelWorkspace& ws) {
  // M is taken as n x n, so both products are sized from its row count.
  const int n = m.rows();
  const ComplexView mg = ws.scratch(Slot::mode_product, n, n);
  const ComplexView u = ws.scratch(Slot::mode_term, n, n);
  gemm(m, g, mg);
  gemm(mg, m, u);
  return u;
}

// target = target + factor U.
void add_scaled(const ComplexView& target, double factor, const ComplexView& u) {
  for (int j = 1; j <= u.cols(); ++j) {
    complex* t = target.col(j);
    const complex* x = u.col(j);
    for (int i = 0; i < u.rows(); ++i) t[i] = t[i] + factor * x[i];
  }
}

// target += factor M G M; returns Re Tr (M G M ggreat) when wanted (else 0).
// A zero factor adds nothing: the product is then formed only for the trace.
double add_term(const ComplexView& target, double factor, const ComplexView& m, const ComplexView& g,
                const ComplexView* ggreat, KernelWorkspace& ws) {
  // Skips both products when nothing would be added and no trace is wanted.
  if (factor == 0.0 && ggreat == nullptr) return 0.0;
  const ComplexView u = sandwich(m, g, ws);
  if (factor != 0.0) add_scaled(target, factor, u);
  return ggreat ? real_trace_of_product(u, *ggreat) : 0.0;
}

// M = coupling as a complex matrix; false when it is zero everywhere.
bool complex_coupling(const RealView& coupling, const ComplexView& m) {
  bool nonzero = false;
  for (int j = 1; j <= m.cols(); ++j) {
    const double* c = coupling.col(j);
    complex* t = m.col(j);
    for (int i = 0; i < m.rows(); ++i) {
      t[i] = complex(c[i], 0.0);
      // Every element is copied even after a nonzero is found, so M is always fully written.
      nonzero = nonzero || c[i] != 0.0;
    }
  }
  return nonzero;
}

}  // namespace

ModeTraces selfeneless_greater(complex z, const ComplexView& ggreat, const ShiftedGreens& shifted,
                               const RealView& coupling, const ModePass& mode, const ComplexView& selfphless,
                               const ComplexView& selfphgreat, LineSink* cinout, KernelWorkspace& ws) {
  // Every Green's function and self-energy must be n x n, with n taken from selfphless; a mismatch
  // throws before anything is written.
  const int n = selfphless.rows();
  for (const ComplexView* a : {&ggreat, &shifted.less_below, &shifted.less_above, &shifted.great_below,
                               &shifted.great_above, &selfphless, &selfphgreat})
    if (a->rows() != n || a->cols() != n) throw std::invalid_argument("selfeneless_greater: mismatched extents");
  if (coupling.rows() != n || coupling.cols() != n)
    throw std::invalid_argument("selfeneless_greater: mismatched extents");
  ModeTraces traces;
  const ComplexView m = ws.scratch(Slot::coupling, n, n);
  // A coupling that is zero everywhere adds no term and leaves the traces at their ModeTraces
  // defaults.
  if (complex_coupling(coupling, m)) {
    const double population = mode.population;
    // The traces are only wanted on the last pass; otherwise add_term returns 0 for them.
    const ComplexView* trace_with = mode.lastpass ? &ggreat : nullptr;
    // The lesser self-energy gains N M G<(E-w) M plus (N+1) M G<(E+w) M. For example, population
    // 0.5 gives factors 0.5 and 1.5. Population 0 gives factor 0, so that product is formed only
    // for its trace.
    traces.trabs = add_term(selfphless, population, m, shifted.less_below, trace_with, ws);
    traces.tremi = add_term(selfphless, population + 1.0, m, shifted.less_above, trace_with, ws);
    // The greater terms swap the shifts: N goes with G>(E+w) and N+1 with G>(E-w). Their traces
    // are discarded.
    if (mode.scbon) {
      add_term(selfphgreat, population, m, shifted.great_above, nullptr, ws);
      add_term(selfphgreat, population + 1.0, m, shifted.great_below, nullptr, ws);
    }
  }
  // The row is written only on the last pass, only with curdens 1, and only when a sink is given.
  if (mode.lastpass && mode.curdens == 1 && cinout) write_cinout_row(*cinout, z.real(), traces);
  return traces;
}

void write_cinout_row(LineSink& out, double energy, const ModeTraces& traces) {
  static const Layout row("(E20.8,E20.8,E20.8)");
  // Scales the real part of z by 27.2114, the ev_per_hartree factor used in power_balance.
  fmt_write(out, row, energy * 27.2114, traces.trabs, traces.tremi);
}

}  // namespace transport
