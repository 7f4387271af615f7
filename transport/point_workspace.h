// The matrices of one grid point, owned by one thread of the transport
// driver for the whole call: every point that thread computes reuses them.
#pragma once

#include <complex>
#include <functional>

#include "common/farray.h"
#include "common/parallel_loop.h"
#include "transport/call_storage.h"
#include "transport/complex_stack.h"
#include "transport/kernel_workspace.h"

namespace transport {

using namespace cmn;

struct PointWorkspace {
  using CMat = Mat<std::complex<double>>;
  // n device orbitals, ncont contacts, contact blocks of order ncdimmax.
  PointWorkspace(int n, int ncont, int ncdimmax) {
    allocate_matrix(gs, allocation_message("GS"), ncdimmax, ncdimmax, ncont);
    allocate_matrix(selfener, allocation_message("SelfEneR"), n, n, ncont);
    allocate_matrix(selfener2, allocation_message("SelfEneRc"), n, n);
    allocate_matrix(selfeneph, allocation_message("SelfEnePh"), n, n);
    allocate_matrix(selfphless, allocation_message("SelfPhLess"), n, n);
    allocate_matrix(selfphgreat, allocation_message("SelfPhGreat"), n, n);
    allocate_matrix(gless, allocation_message("Gless"), n, n);
    allocate_matrix(ggreat, allocation_message("Ggreat"), n, n);
    for (CMat* g : {&green1, &less_below, &less_above, &great_below, &great_above})
      allocate_matrix(*g, allocation_message("Green"), n, n);
  }

  KernelWorkspace kernels;
  ComplexStack gs;        // surface Green's functions of the contacts
  ComplexStack selfener;  // retarded self-energies of the contacts
  CMat selfener2;         // contact 2 alone, for the current
  CMat selfeneph, selfphless, selfphgreat;
  CMat green1, gless, ggreat;
  CMat less_below, less_above, great_below, great_above;  // G< and G> at E -+ w
};

// Runs work(jstep, worker) for the grid points first..last on `threads`
// threads (worker names the thread's workspace) and consume(jstep) on the
// calling thread in grid order, so that sums and file rows come out as in a
// serial run. Nothing runs when last < first.
inline void for_grid_points(int first, int last, int threads, const std::function<void(int, int)>& work,
                            const std::function<void(int)>& consume) {
  if (last < first) return;
  ordered_parallel_for(
      last - first + 1, threads, [&](int i, int worker) { work(first + i - 1, worker); },
      [&](int i) { consume(first + i - 1); });
}

}  // namespace transport
