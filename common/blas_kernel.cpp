#include "common/blas_kernel.h"

#include <unistd.h>

#include <array>
#include <cstdlib>
#include <string>
#include <vector>

// OpenBLAS's kernel and build options. The reference BLAS has neither
// symbol, so they are weak and null there.
extern "C" {
char* openblas_get_corename(void) __attribute__((weak));
char* openblas_get_config(void) __attribute__((weak));
}

extern char** environ;

namespace cmn {

namespace {

// The kernel OpenBLAS falls back to on an x86-64 CPU it does not know.
constexpr std::string_view generic_kernel = "Prescott";

struct KernelNeeds {
  std::string_view name;
  bool (*supported)(const CpuFeatures&);
};

// The kernels worth choosing, fastest first, with the instructions each
// one's code uses. Cooperlake is not among them: its double-precision
// code is SkylakeX's (the programs' outputs agree to the byte), it adds
// only routines of bfloat16 numbers, and OpenBLAS 0.3.21 does not accept
// its name in OPENBLAS_CORETYPE (it then detects the CPU itself, and falls
// back to the generic kernel again).
constexpr std::array<KernelNeeds, 3> kernels = {{
    {"SkylakeX",
     [](const CpuFeatures& c) {
       return c.avx2 && c.fma && c.avx512f && c.avx512bw && c.avx512dq && c.avx512vl && c.avx512cd;
     }},
    {"Haswell", [](const CpuFeatures& c) { return c.avx2 && c.fma; }},
    {"Sandybridge", [](const CpuFeatures& c) { return c.avx; }},
}};

// The kernel OpenBLAS runs with, when the library can change it (a build
// for several CPUs, DYNAMIC_ARCH).
std::optional<std::string_view> selectable_kernel() {
  if (openblas_get_corename == nullptr || openblas_get_config == nullptr) return std::nullopt;
  const std::string_view config = openblas_get_config();
  if (config.find("DYNAMIC_ARCH") == std::string_view::npos) return std::nullopt;
  return std::string_view(openblas_get_corename());
}

}  // namespace

CpuFeatures this_cpu_features() {
  CpuFeatures c;
#if defined(__x86_64__) || defined(__i386__)
  // GCC's and clang's checks count a vector set only when the operating
  // system saves its registers.
  __builtin_cpu_init();
  c.avx = __builtin_cpu_supports("avx");
  c.avx2 = __builtin_cpu_supports("avx2");
  c.fma = __builtin_cpu_supports("fma");
  c.avx512f = __builtin_cpu_supports("avx512f");
  c.avx512bw = __builtin_cpu_supports("avx512bw");
  c.avx512dq = __builtin_cpu_supports("avx512dq");
  c.avx512vl = __builtin_cpu_supports("avx512vl");
  c.avx512cd = __builtin_cpu_supports("avx512cd");
#endif
  return c;
}

std::optional<std::string_view> faster_blas_kernel(std::optional<std::string_view> reported, const CpuFeatures& cpu,
                                                   bool user_chose) {
  if (user_chose || reported != generic_kernel) return std::nullopt;
  for (const KernelNeeds& k : kernels)
    if (k.supported(cpu)) return k.name;
  return std::nullopt;
}

void run_again_with_blas_kernel(const char* exe, char* const* argv, std::string_view kernel) {
  constexpr std::string_view variable = "OPENBLAS_CORETYPE=";
  const std::string setting = std::string(variable) + std::string(kernel);
  std::vector<char*> env;
  for (char** e = environ; *e != nullptr; ++e)
    if (!std::string_view(*e).starts_with(variable)) env.push_back(*e);
  env.push_back(const_cast<char*>(setting.c_str()));
  env.push_back(nullptr);
  ::execve(exe, argv, env.data());
}

void use_fastest_blas_kernel(char* const* argv) {
  std::optional<std::string_view> reported = selectable_kernel();
  if (reported && std::getenv("TESK_TEST_SEAM_GENERIC_BLAS_KERNEL") != nullptr) reported = generic_kernel;
  const bool user_chose = std::getenv("OPENBLAS_CORETYPE") != nullptr;
  const std::optional<std::string_view> kernel = faster_blas_kernel(reported, this_cpu_features(), user_chose);
  // Without a name to run under (argv[0]) the program is not run again.
  if (kernel && argv != nullptr && argv[0] != nullptr) run_again_with_blas_kernel("/proc/self/exe", argv, *kernel);
}

}  // namespace cmn
