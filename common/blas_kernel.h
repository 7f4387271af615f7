// The BLAS kernel the programs run with. OpenBLAS (built for several CPUs)
// picks its kernel from the CPU when it is loaded, before main; on a CPU it
// does not know it falls back to its generic x86-64 kernel, Prescott (SSE3
// only), which takes about twice as long for the eigen-solves and matrix
// products as the kernel the CPU's vector units support. The programs then
// run themselves once more, first thing in main, with OPENBLAS_CORETYPE
// naming that kernel: the library reads the variable only when it is
// loaded, so setting it later has no effect.
#pragma once

#include <optional>
#include <string_view>

namespace cmn {

// The instruction sets of a CPU that OpenBLAS's x86-64 kernels need, each
// one usable (the operating system saves the vector registers it uses).
struct CpuFeatures {
  bool avx = false;
  bool avx2 = false;
  bool fma = false;
  bool avx512f = false;
  bool avx512bw = false;
  bool avx512dq = false;
  bool avx512vl = false;
  bool avx512cd = false;
};

// Those of the CPU this runs on (none on other architectures).
CpuFeatures this_cpu_features();

// The kernel to ask OpenBLAS for, or none. `reported` is the kernel the
// library runs with (none when the library cannot change its kernel: not
// OpenBLAS, or built for one CPU); `user_chose` whether OPENBLAS_CORETYPE
// is in the environment (set by the user, or by the run before this one):
// then, and for any kernel the library chose from the CPU, nothing changes.
// On the generic kernel, the fastest kernel all of whose instructions the
// CPU has: SkylakeX (AVX-512), Haswell (AVX2 and FMA) or Sandybridge (AVX).
std::optional<std::string_view> faster_blas_kernel(std::optional<std::string_view> reported, const CpuFeatures& cpu,
                                                   bool user_chose);

// Replaces this process by the program `exe` with the arguments `argv`
// (null-terminated, argv[0] included) and the environment with
// OPENBLAS_CORETYPE=kernel added. Returns only when that fails; the
// process is then as it was.
void run_again_with_blas_kernel(const char* exe, char* const* argv, std::string_view kernel);

// First thing in main, before anything is read or written: runs the
// program again with the faster kernel when there is one, or returns.
// The test seam TESK_TEST_SEAM_GENERIC_BLAS_KERNEL (any value) makes the
// kernel OpenBLAS reports count as the generic one, so that the tests can
// run the second execution on a CPU the library knows.
void use_fastest_blas_kernel(char* const* argv);

}  // namespace cmn
