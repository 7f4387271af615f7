// The choice of OpenBLAS's kernel: which kernel a CPU gets when the library
// reports its generic one, that a kernel the library chose or the user set
// is kept, and the second execution that sets it.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "common/blas_kernel.h"

using cmn::CpuFeatures;
using cmn::faster_blas_kernel;

namespace {

CpuFeatures avx_only() {
  CpuFeatures c;
  c.avx = true;
  return c;
}

CpuFeatures avx2_fma() {
  CpuFeatures c = avx_only();
  c.avx2 = c.fma = true;
  return c;
}

// What SkylakeX's kernel needs: AVX2, FMA and the AVX-512 sets F, BW, DQ, VL, CD.
CpuFeatures avx512() {
  CpuFeatures c = avx2_fma();
  c.avx512f = c.avx512bw = c.avx512dq = c.avx512vl = c.avx512cd = true;
  return c;
}

template <typename Change>
CpuFeatures without(CpuFeatures c, Change change) {
  change(c);
  return c;
}

struct KernelCase {
  const char* what;
  std::optional<std::string_view> reported;
  CpuFeatures cpu;
  bool user_chose;
  std::optional<std::string_view> expected;
};

}  // namespace

TEST(BlasKernelChoice, FastestKernelTheCpuHasOnlyInPlaceOfTheGenericOne) {
  const KernelCase cases[] = {
      {"AVX-512 CPU on the generic kernel", "Prescott", avx512(), false, "SkylakeX"},
      {"AVX2 and FMA", "Prescott", avx2_fma(), false, "Haswell"},
      {"AVX alone", "Prescott", avx_only(), false, "Sandybridge"},
      {"nothing beyond SSE3", "Prescott", CpuFeatures{}, false, std::nullopt},
      // A CPU that lacks one set a kernel needs never gets that kernel.
      {"AVX-512 without VL", "Prescott", without(avx512(), [](CpuFeatures& c) { c.avx512vl = false; }), false,
       "Haswell"},
      {"AVX-512 without BW", "Prescott", without(avx512(), [](CpuFeatures& c) { c.avx512bw = false; }), false,
       "Haswell"},
      {"AVX-512 without DQ", "Prescott", without(avx512(), [](CpuFeatures& c) { c.avx512dq = false; }), false,
       "Haswell"},
      {"AVX-512 without CD", "Prescott", without(avx512(), [](CpuFeatures& c) { c.avx512cd = false; }), false,
       "Haswell"},
      {"AVX-512 sets but no FMA", "Prescott", without(avx512(), [](CpuFeatures& c) { c.fma = false; }), false,
       "Sandybridge"},
      {"AVX2 without FMA", "Prescott", without(avx2_fma(), [](CpuFeatures& c) { c.fma = false; }), false,
       "Sandybridge"},
      {"FMA without AVX2", "Prescott", without(avx2_fma(), [](CpuFeatures& c) { c.avx2 = false; }), false,
       "Sandybridge"},
      // A kernel the library chose from the CPU is kept, even a slower one.
      {"kernel the library chose", "Cooperlake", avx512(), false, std::nullopt},
      {"slower kernel the library chose", "Haswell", avx512(), false, std::nullopt},
      {"older kernel the library chose", "Nehalem", avx2_fma(), false, std::nullopt},
      // The user's variable (or the one the first execution set) wins.
      {"variable set", "Prescott", avx512(), true, std::nullopt},
      // The reference BLAS, or an OpenBLAS built for one CPU.
      {"library that cannot change its kernel", std::nullopt, avx512(), false, std::nullopt},
  };
  for (const KernelCase& k : cases) {
    SCOPED_TRACE(k.what);
    EXPECT_EQ(faster_blas_kernel(k.reported, k.cpu, k.user_chose), k.expected);
  }
}

// The program is replaced with OPENBLAS_CORETYPE set to the kernel, once in
// the environment (an earlier value replaced), and the arguments as given,
// argv[0] included.
TEST(BlasKernelRunAgain, ReplacesTheProcessWithTheKernelSet) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::dup2(fds[1], STDOUT_FILENO);
    ::close(fds[0]);
    ::close(fds[1]);
    ::setenv("OPENBLAS_CORETYPE", "Nehalem", 1);
    const char* script = "printf '%s %s %s ' \"$0\" \"$1\" \"$OPENBLAS_CORETYPE\"; env | grep -c '^OPENBLAS_CORETYPE='";
    char* const argv[] = {const_cast<char*>("sh"),   const_cast<char*>("-c"),    const_cast<char*>(script),
                          const_cast<char*>("name"), const_cast<char*>("first"), nullptr};
    cmn::run_again_with_blas_kernel("/bin/sh", argv, "Haswell");
    ::_exit(127);
  }
  ::close(fds[1]);
  std::string out;
  char buf[256];
  for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) out.append(buf, std::size_t(n));
  ::close(fds[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(out, "name first Haswell 1\n");
}

// A program that cannot be executed leaves the process as it was: it
// carries on with the kernel it has, the environment unchanged.
TEST(BlasKernelRunAgain, FailedExecutionCarriesOn) {
  const char* before = std::getenv("OPENBLAS_CORETYPE");
  const std::optional<std::string> kept = before ? std::optional<std::string>(before) : std::nullopt;
  char* const argv[] = {const_cast<char*>("missing"), nullptr};
  cmn::run_again_with_blas_kernel("/nonexistent/directory/program", argv, "Haswell");
  const char* after = std::getenv("OPENBLAS_CORETYPE");
  EXPECT_EQ(after ? std::optional<std::string>(after) : std::nullopt, kept);
}
