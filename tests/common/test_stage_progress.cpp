// The status line of a stage: drawn on a terminal, counted from several
// threads, wiped at the end, kept apart from the text of standard output
// and standard error; nothing at all without a terminal.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "common/parallel_loop.h"
#include "common/stage_progress.h"
#include "common/text/text_file.h"
#include "support/pseudo_terminal.h"
#include "support/test_support.h"

using namespace cmn;
using namespace testing_support;

namespace {

TEST(StageProgress, LineShowsStageElapsedTimePhaseAndCount) {
  struct Case {
    double seconds;
    long done, total;
    const char* line;
  };
  for (const Case& c : {
           Case{0.0, 0, 10, "transport 0:00  phase 0/10"}, Case{59.99, 3, 10, "transport 0:59  phase 3/10"},
           Case{61.0, 10, 10, "transport 1:01  phase 10/10"}, Case{3599.5, 1, 2, "transport 59:59  phase 1/2"},
           Case{3600.0, 1, 2, "transport 1:00:00  phase 1/2"}, Case{36125.0, 1, 2, "transport 10:02:05  phase 1/2"},
           Case{5.0, 0, 0, "transport 0:05  phase"},  // a phase without a count
       })
    EXPECT_EQ(StageProgress::line("transport", c.seconds, "phase", c.done, c.total), c.line) << c.seconds;
}

TEST(StageProgress, WritesNothingWithoutATerminal) {
  TempDir dir;
  const std::string name = (dir / "stderr").string();
  const int file = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(file, 0);
  const int saved = ::dup(STDERR_FILENO);
  ::dup2(file, STDERR_FILENO);
  {
    StageProgress progress("stage", "first phase", 100);
    parallel_for(100, 4, [&](int, int) { progress.item_done(); });
    progress.begin("second phase", 10);
    parallel_for(10, 4, [&](int, int) { progress.item_done(); });
  }
  ::dup2(saved, STDERR_FILENO);
  ::close(saved);
  ::close(file);
  EXPECT_EQ(read_file(name), "");
}

TEST(StageProgress, DrawsCutToTheTerminalCountsItemsOfAllThreadsAndWipesTheLine) {
  PseudoTerminal terminal(40);
  {
    const StreamsOnTerminal on_terminal(terminal, false);
    StageProgress progress("stage", "a phase whose name is longer than the terminal is wide", 5);
    EXPECT_TRUE(terminal.wait_for("stage 0:00  a phase"));
    progress.begin("next phase", 64);
    parallel_for(64, 8, [&](int, int) { progress.item_done(); });
    // Drawn at the next redraw, a quarter of a second later.
    EXPECT_TRUE(terminal.wait_for("next phase 64/64"));
  }
  terminal.close_terminal();
  const std::string bytes = terminal.received();
  const std::vector<std::string> drawn = lines_drawn_in_place(bytes);
  ASSERT_FALSE(drawn.empty());
  // 39 columns: the cursor stays on the line, which does not wrap.
  EXPECT_EQ(drawn.front(), "stage 0:00  a phase whose name is longe");
  for (const std::string& line : drawn) EXPECT_LE(line.size(), 39u) << line;
  EXPECT_TRUE(terminal_screen(bytes).empty()) << bytes;
}

// Standard output on the same terminal: every line written while the
// status line is up ends up whole on the screen, nothing of the status line
// stays, and an open line of output is not drawn over.
TEST(StageProgress, OutputOnTheSameTerminalStaysWhole) {
  PseudoTerminal terminal(80);
  {
    const StreamsOnTerminal on_terminal(terminal, true);
    TextFile& out = TextFile::standard_output();
    StageProgress progress("stage", "first phase", 0);
    EXPECT_TRUE(terminal.wait_for("first phase"));
    out.put("first line of output", true);
    progress.begin("second phase", 0);
    EXPECT_TRUE(terminal.wait_for("second phase"));
    TextFile::standard_error().put("a warning on standard error", true);
    progress.begin("third phase", 0);
    EXPECT_TRUE(terminal.wait_for("third phase"));
    out.put("an open line", false);
    out.flush();
    progress.begin("fourth phase", 0);
    // Redraws come and go meanwhile; none may land on the open line.
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    out.put(" ended", true);
  }
  terminal.close_terminal();
  const std::vector<std::string> expected = {"first line of output", "a warning on standard error",
                                             "an open line ended"};
  EXPECT_EQ(terminal_screen(terminal.received()), expected);
}

}  // namespace
