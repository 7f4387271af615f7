// The smoke run of a benchmark: `--smoke` as its only argument chooses its
// smallest case, so that CTest (label bench-smoke) can run every benchmark
// in seconds and see that it still ends normally and prints its table.
#pragma once

#include <string_view>

namespace bench {

inline bool smoke_run(int argc, char** argv) { return argc == 2 && std::string_view(argv[1]) == "--smoke"; }

}  // namespace bench
