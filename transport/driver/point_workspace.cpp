#include "transport/driver/point_workspace.h"

#include <functional>

#include "common/parallel_loop.h"

namespace transport {

using namespace cmn;

namespace {

constexpr double complex_bytes = sizeof(std::complex<double>);

double elements(const PointWorkspace::CMat& m) { return double(m.rows()) * m.cols(); }
double elements(const ComplexStack& s) { return double(s.rows()) * s.cols() * s.count(); }

}  // namespace

PointWorkspace::PointWorkspace(const WorkspaceShape& shape, int threads) {
  const int n = shape.n;
  // Each matrix is allocated, and its pages zeroed, by a work item of its
  // own: the eleven matrices of order 2048 took 0.6 s on one thread. A
  // failure is reported for the first matrix in this order that fails.
  std::vector<std::function<void()>> parts = {
      [&] { allocate_matrix(gs, allocation_message("GS"), shape.ncdimmax, shape.ncdimmax, shape.ncont); },
      [&] { allocate_matrix(selfener, allocation_message("SelfEneR"), n, n, shape.ncont); },
      [&] { allocate_matrix(selfener2, allocation_message("SelfEneRc"), n, n); },
      [&] { allocate_matrix(selfeneph, allocation_message("SelfEnePh"), n, n); },
      [&] { allocate_matrix(selfphless, allocation_message("SelfPhLess"), n, n); },
      [&] { allocate_matrix(selfphgreat, allocation_message("SelfPhGreat"), n, n); },
      [&] { allocate_matrix(gless, allocation_message("Gless"), n, n); },
      [&] { allocate_matrix(ggreat, allocation_message("Ggreat"), n, n); },
      [&] { allocate_matrix(green1, allocation_message("Green"), n, n); },
      // The kernels' scratch that grows with the device (each slot its own
      // storage): the self-energy products (n x ncdimmax), the work matrix
      // and product of the lesser and greater functions and, with modes,
      // the interpolated functions at E -+ w, the stored functions of the
      // neighbouring grid points and the real and imaginary halves of the
      // phonon self-energy products. Without modes none of these is formed,
      // and none is allocated.
      [&] { kernels.scratch(Slot::tau, n, shape.ncdimmax); },
      [&] { kernels.scratch(Slot::tau_g, shape.ncdimmax, n); },
      [&] { kernels.scratch(Slot::sigma, n, n); },
      [&] { kernels.scratch(Slot::product, n, n); },
  };
  if (shape.modes) {
    for (CMat* g : {&less_below, &less_above, &great_below, &great_above})
      parts.emplace_back([g, n] { allocate_matrix(*g, allocation_message("Green"), n, n); });
    parts.emplace_back([&] { kernels.scratch(Slot::left, n, n); });
    parts.emplace_back([&] { kernels.scratch(Slot::right, n, n); });
    for (RealSlot r : {RealSlot::split, RealSlot::half_product, RealSlot::sandwich})
      parts.emplace_back([this, r, n] { kernels.real(r, n, 2 * n); });
  }
  parallel_for(int(parts.size()), threads, [&](int i, int) { parts[std::size_t(i) - 1](); });
}

double PointWorkspace::bytes(const WorkspaceShape& shape) {
  const double n = shape.n, nc = shape.ncdimmax;
  // GS, SelfEneR, the seven matrices of order n of every point, TG twice,
  // the two of the lesser and greater functions
  double complex_elements = nc * nc * shape.ncont + n * n * (shape.ncont + 7) + 2 * n * nc + 2 * n * n;
  // the functions at E -+ w, the neighbours, and three real n x 2n halves
  // (as many bytes as three complex matrices of order n)
  if (shape.modes) complex_elements += 9 * n * n;
  return complex_elements * complex_bytes;
}

double PointWorkspace::held_bytes() const {
  double e = elements(gs) + elements(selfener);
  for (const CMat* m : {&selfener2, &selfeneph, &selfphless, &selfphgreat, &green1, &gless, &ggreat, &less_below,
                        &less_above, &great_below, &great_above})
    e += elements(*m);
  return e * complex_bytes + kernels.bytes();
}

std::vector<PointWorkspace> make_workspaces(const WorkspaceShape& shape, int points, int threads,
                                            MemoryBudget& budget) {
  const int workers =
      take_workers(threads, points, PointWorkspace::bytes(shape), budget, allocation_message("point workspace"));
  std::vector<PointWorkspace> work;
  work.reserve(std::size_t(workers));
  for (int w = 0; w < workers; ++w) work.emplace_back(shape, threads);
  return work;
}

}  // namespace transport
