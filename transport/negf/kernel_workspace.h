// Working storage of the Green's-function kernels. The transport driver
// owns one per thread and hands it to every kernel call of that thread:
// each scratch matrix is allocated at its first use at a given size and
// kept, so the points of an energy grid reuse the same storage and no
// kernel allocates per point once the sizes are known. The contents of a
// scratch matrix carry no meaning between kernel calls. Storage that cannot
// be had is reported (cmn::AllocationFailure, "no space for allocation
// (...)" naming the matrix); the driver stops with that message.
#pragma once

#include <array>
#include <complex>
#include <cstddef>
#include <string>
#include <vector>

#include "common/allocation_failure.h"
#include "common/dense_matrix.h"
#include "common/matrix_view.h"

namespace transport {

using cmn::allocate_or_report;
using cmn::allocation_message;
using cmn::ComplexView;
using cmn::InverseWorkspace;
using cmn::InversionStatus;
using cmn::LineSink;
using cmn::RealView;

// The scratch matrices; each kernel uses the slots named for it, so that no
// kernel overwrites what a calling kernel still holds.
enum class Slot {
  // surface_green and its decimation (orders plsize and ncdimmax)
  bound_layer,
  eps_bulk,
  eps_surf,
  hops,
  new_bulk,
  new_surf,
  new_hops,
  dec_inverse,
  dec_pq,
  dec_alpha_pq,
  dec_beta_pq,
  // the Newton refinement of a surface function (order plsize) and its
  // Stein equation
  refine_x,
  refine_k,
  refine_l,
  refine_d,
  schur_k,
  schur_l,
  stein_product,
  // selfenergy (n x ncdimmax and ncdimmax x n)
  tau,
  tau_g,
  // device kernels (order n)
  sigma,
  product,
  support_left,
  support_middle,
  support_right,
  left,
  right,
  // auxiliary transmission and current traces (order n)
  aux_a,
  aux_b,
  aux_c,
  aux_d,
  aux_product,
  aux_result,
  count_
};

// Real scratch matrices: the eigenproblem of the molecular-orbital basis,
// and the real and imaginary halves of the phonon self-energy products
// (the coupling matrices are real).
enum class RealSlot { mo_h, mo_s, mo_energies, mo_extra, split, half_product, sandwich, count_ };

class KernelWorkspace {
 public:
  // Scratch matrix of `slot` as a rows x cols view (leading dimension rows).
  ComplexView scratch(Slot slot, int rows, int cols) {
    auto& v = scratch_[static_cast<std::size_t>(slot)];
    grow(v, rows, cols, allocation_message(name(slot)));
    return ComplexView(v.data(), rows, cols, rows == 0 ? 1 : rows);
  }
  // Room for a rows x cols matrix in `slot`, or the report with `message`:
  // a kernel whose failure message names no matrix reserves its slots first.
  void reserve(Slot slot, int rows, int cols, const std::string& message) {
    grow(scratch_[static_cast<std::size_t>(slot)], rows, cols, message);
  }
  // a = a^-1 with the kept inversion workspace. A singular matrix is
  // reported, not acted upon: the caller decides (a kernel returns the
  // status to the driver, which stops on the sink it was given).
  [[nodiscard]] InversionStatus invert(const ComplexView& a) { return inv(a, inverse_); }
  // b = a^-1 b, a overwritten by its LU factors; reported as invert.
  [[nodiscard]] InversionStatus solve(const ComplexView& a, const ComplexView& b) { return cmn::solve(a, b, inverse_); }
  // The Schur form a = z t z^H (t replaces a) with the kept workspace;
  // false when it cannot be formed.
  [[nodiscard]] bool schur(const ComplexView& a, const ComplexView& z) { return cmn::schur(a, z, schur_); }
  // Index lists (rows and columns that hold anything).
  std::vector<int>& indices(int which) { return indices_[static_cast<std::size_t>(which)]; }
  RealView real(RealSlot slot, int rows, int cols) {
    auto& v = real_[static_cast<std::size_t>(slot)];
    grow(v, rows, cols, allocation_message("kernel workspace"));
    return RealView(v.data(), rows, cols, rows == 0 ? 1 : rows);
  }
  // The bytes of the scratch matrices held (not the index lists and the
  // inversion's pivots and work vector, of order n).
  double bytes() const {
    double b = 0.0;
    for (const auto& v : scratch_) b += double(v.size()) * sizeof(v[0]);
    for (const auto& v : real_) b += double(v.size()) * sizeof(v[0]);
    return b;
  }

 private:
  template <class T>
  static void grow(std::vector<T>& v, int rows, int cols, const std::string& message) {
    const std::size_t size = std::size_t(rows) * std::size_t(cols);
    if (v.size() >= size) return;
    allocate_or_report(message, double(size) * sizeof(T), [&] { v.resize(size); });
  }
  // The name of a slot's matrix in the allocation message.
  static const char* name(Slot slot) {
    switch (slot) {
      case Slot::tau:
      case Slot::tau_g:
        return "TG";
      case Slot::left:
        return "Gless_left";
      case Slot::right:
        return "Gless_right";
      case Slot::aux_a:
        return "ImagSelf1";
      case Slot::aux_b:
        return "ImagSelf2";
      case Slot::aux_c:
        return "SelfLessC";
      case Slot::aux_d:
        return "SelfGreatC";
      case Slot::aux_product:
        return "GT";
      case Slot::aux_result:
        return "GT2";
      default:
        return "kernel workspace";
    }
  }

  std::array<std::vector<std::complex<double>>, static_cast<std::size_t>(Slot::count_)> scratch_;
  std::array<std::vector<double>, static_cast<std::size_t>(RealSlot::count_)> real_;
  std::array<std::vector<int>, 2> indices_;
  InverseWorkspace inverse_;
  cmn::SchurWorkspace schur_;
};

}  // namespace transport
