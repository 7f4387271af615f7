// The status line of tesk's long stages: on a terminal the phonon stage and
// the transport call show how far they have come and wipe the line when
// they end; without a terminal nothing is shown, and standard output and
// every file are the same whether or not standard error is a terminal.
//
// The system is the junction example (a carbon chain between two metal
// wires, its phonon stage on) with a zero first vector in es.out: the
// diagonal coupling model instead of finite differences, so that the run is
// one charge loop before the transport call, and the five stiffest modes,
// which the grid's energy step resolves: standard error holds nothing but
// the status lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/pseudo_terminal.h"
#include "support/test_support.h"

using namespace testing_support;
namespace fs = std::filesystem;

namespace {

const fs::path example = fs::path(TESK_TEST_DATA) / ".." / ".." / "examples" / "junction";

void copy_junction_run(const fs::path& d) {
  fs::copy(example, d, fs::copy_options::recursive);
  std::string es = read_file(d / "es.out");
  es.replace(0, es.find('\n'), "      0.000000000000      0.000000000000      0.000000000000      0.000000000000");
  write_file(d / "es.out", es);
  write_file(d / "MODES.DEF", "8 1 0\n9 1 0\n10 1 0\n11 1 0\n12 1 0\n");
  std::string input = read_file(d / "tesk.in");
  input.replace(input.rfind("T 12 0.01 F"), 11, "T 5 0.01 F");
  write_file(d / "tesk.in", input);
}

// Two threads for the grids, one for the linear algebra: the matrices are
// small.
std::map<std::string, std::string> environment() {
  return {{"TAVRIK_DIR", data_path("sk").string()}, {"TESK_THREADS", "2"}, {"OPENBLAS_NUM_THREADS", "1"}};
}

// Every file under d with its content, but the lock file of the directory,
// which holds the number of the process that ran there.
std::map<std::string, std::string> results_under(const fs::path& d) {
  std::map<std::string, std::string> files = files_under(d);
  files.erase(".tesk.lock");
  return files;
}

bool any_line(const std::vector<std::string>& lines, const std::string& start, const std::string& part) {
  return std::any_of(lines.begin(), lines.end(),
                     [&](const std::string& l) { return l.rfind(start, 0) == 0 && l.find(part) != std::string::npos; });
}

class TerminalProgress : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const TempDir* d : {&plain, &on_terminal}) copy_junction_run(d->path());
    input = read_file(plain / "tesk.in");
  }
  TempDir plain, on_terminal;
  std::string input;
};

}  // namespace

TEST_F(TerminalProgress, ShownOnATerminalAndNothingChangesWithout) {
  const RunResult without = run_program(TESK_BINARY, "", input, plain.path(), environment());
  const RunResult with = run_program_on_terminal(TESK_BINARY, input, on_terminal.path(), environment(), 60, false);
  ASSERT_EQ(without.status, 0) << without.err;
  ASSERT_EQ(with.status, 0) << with.err;

  EXPECT_EQ(without.err, "");
  EXPECT_EQ(without_run_time(with.out), without_run_time(without.out));
  EXPECT_EQ(results_under(on_terminal.path()), results_under(plain.path()));

  // Each stage draws at least once, as it starts, cut to the 60 columns
  // of the terminal.
  std::vector<std::string> drawn = lines_drawn_in_place(with.err);
  EXPECT_TRUE(any_line(drawn, "phonon stage ", "/4072")) << with.err;
  EXPECT_TRUE(any_line(drawn, "transport ", "/2024")) << with.err;
  for (const std::string& line : drawn) EXPECT_LE(line.size(), 59u) << line;
  // The stages wiped their lines: the terminal shows nothing else.
  const std::vector<std::string> screen = terminal_screen(with.err);
  EXPECT_TRUE(screen.empty()) << with.err;
}

// Standard output on the same terminal: the screen holds the lines of the
// run without a terminal, each whole, and nothing of the status lines.
TEST_F(TerminalProgress, OutputOnTheSameTerminalStaysWhole) {
  const RunResult without = run_program(TESK_BINARY, "", input, plain.path(), environment());
  const RunResult with = run_program_on_terminal(TESK_BINARY, input, on_terminal.path(), environment(), 80, true);
  ASSERT_EQ(without.status, 0) << without.err;
  ASSERT_EQ(with.status, 0);
  EXPECT_NE(with.err.find("\rtransport "), std::string::npos);
  EXPECT_EQ(terminal_screen(without_run_time(with.err)), terminal_screen(without_run_time(without.out)));
}
