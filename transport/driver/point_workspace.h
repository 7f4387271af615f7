// The matrices of one grid point, owned by one worker of the transport
// driver for the whole call: every point that worker computes reuses them.
#pragma once

#include <complex>
#include <vector>

#include "common/allocation.h"
#include "common/farray.h"
#include "transport/negf/complex_stack.h"
#include "transport/negf/kernel_workspace.h"
#include "transport/store/memory_budget.h"

namespace transport {

using cmn::Mat;

// The orders that fix the size of a workspace.
struct WorkspaceShape {
  int n = 0;           // device orbitals
  int ncont = 0;       // contacts
  int ncdimmax = 0;    // order of the largest contact block
  bool modes = false;  // selected modes: the phonon self-energies are formed
};

struct PointWorkspace {
  using CMat = Mat<std::complex<double>>;
  // Allocates every matrix, and the kernels' scratch of order n, through
  // the allocation check: storage that cannot be had stops the run naming
  // the matrix. A workspace is never copied, so that each one is allocated
  // (and counted) by itself. The matrices are allocated on `threads`
  // threads.
  explicit PointWorkspace(const WorkspaceShape& shape, int threads = 1);
  PointWorkspace(PointWorkspace&&) = default;
  PointWorkspace(const PointWorkspace&) = delete;
  PointWorkspace& operator=(const PointWorkspace&) = delete;

  // The bytes that a workspace of `shape` holds once allocated.
  static double bytes(const WorkspaceShape& shape);
  // The bytes that this one holds.
  double held_bytes() const;

  KernelWorkspace kernels;
  ComplexStack gs;        // surface Green's functions of the contacts
  ComplexStack selfener;  // retarded self-energies of the contacts
  CMat selfener2;         // contact 2 alone, for the current
  CMat selfeneph, selfphless, selfphgreat;
  CMat green1, gless, ggreat;
  CMat less_below, less_above, great_below, great_above;  // G< and G> at E -+ w (with modes only)
};

// The workspaces of a call's grid points (0..points-1) on at most
// `threads` threads: one per worker (take_workers), their bytes taken from
// the budget. The message names the workspace when not even one fits the
// physical memory.
std::vector<PointWorkspace> make_workspaces(const WorkspaceShape& shape, int points, int threads, MemoryBudget& budget);

}  // namespace transport
