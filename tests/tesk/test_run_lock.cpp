// One run per working directory, through the programs: a second tesk or
// vibrel started where one of them runs is refused at once, before it
// touches a file, naming the directory and the running process; a run
// killed with SIGKILL leaves no lock behind; a lock file that cannot be
// made is reported before anything else happens.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <thread>

#include "support/test_support.h"
#include "transport/unwritable_place.h"

using namespace testing_support;
namespace fs = std::filesystem;

namespace {

const std::string lock_name = ".tesk.lock";

// A run of methane that ends at once with status 0: one relaxation step
// without evaluation, which writes the structure file out0001.
const std::string tesk_dialogue =
    "3 1e-4 T 1e-7 F\n'methane.xyz'\n0.0\n5\n'out'\n2 1\n'C-C.skf'\n'C-H.skf'\n'H-C.skf'\n'H-H.skf'\n"
    "1.0 300 0 0 -1\n";

const std::map<std::string, std::string> tesk_env = {{"-TAVRIK_DIR", ""}};

// A program started in `dir` whose standard input stays open and empty:
// it holds the directory's lock while it waits for its first answer.
class WaitingRun {
 public:
  WaitingRun(const std::string& binary, const fs::path& dir) {
    int fds[2];
    if (::pipe(fds) != 0) throw std::runtime_error("pipe failed");
    const int null = ::open("/dev/null", O_WRONLY);
    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
      ::dup2(fds[0], STDIN_FILENO);
      ::dup2(null, STDOUT_FILENO);
      ::dup2(null, STDERR_FILENO);
      if (::chdir(dir.c_str()) == 0) ::execl(binary.c_str(), binary.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(null);
    ::close(fds[0]);
    input_ = fds[1];
  }
  ~WaitingRun() {
    kill();
    ::close(input_);
  }
  WaitingRun(const WaitingRun&) = delete;
  WaitingRun& operator=(const WaitingRun&) = delete;

  pid_t pid() const { return pid_; }

  // Waits until the program has written its line "<pid> <program>" into
  // the lock file of `dir` (it then holds the lock); false when it ends
  // before or has not done so within a minute.
  bool wait_for_lock(const fs::path& dir, const std::string& program) {
    const std::string line = std::to_string(pid_) + " " + program + "\n";
    const auto limit = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (std::chrono::steady_clock::now() < limit) {
      if (read_file(dir / lock_name) == line) return true;
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return false;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  }

  // Kills the program with SIGKILL; true when it was still running.
  bool kill() {
    if (pid_ <= 0) return false;
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
  }

 private:
  pid_t pid_ = -1;
  int input_ = -1;
};

struct Program {
  const char* name;
  const char* binary;
  std::string input;  // a run that would go ahead if it were not refused
};

const Program tesk{"tesk", TESK_BINARY, tesk_dialogue};
const Program vibrel{"vibrel", VIBREL_BINARY, "5 T T\n"};

}  // namespace

// tesk and vibrel share the lock: vibrel rewrites the files tesk reads
// (ev.out, es.out) and reads those tesk writes.
TEST(RunLock, SecondRunInALockedDirectoryIsRefusedBeforeItTouchesAFile) {
  for (const Program& holder : {tesk, vibrel})
    for (const Program& second : {tesk, vibrel}) {
      SCOPED_TRACE(std::string(holder.name) + " running, " + second.name + " started");
      TempDir dir;
      copy_methane_run(dir.path());
      WaitingRun first(holder.binary, dir.path());
      ASSERT_TRUE(first.wait_for_lock(dir.path(), holder.name));
      const std::map<std::string, std::string> before = files_under(dir.path());

      const RunResult r = run_program(second.binary, "", second.input, dir.path(), tesk_env);
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(r.err, "ERROR working directory " + fs::canonical(dir.path()).string() + " is in use by " +
                           holder.name + " (process " + std::to_string(first.pid()) + ")\n");
      EXPECT_EQ(files_under(dir.path()), before);
      EXPECT_TRUE(first.kill()) << "the first run did not wait";
    }
}

// The kernel drops the lock of a process that dies: the next run goes
// ahead. The lock belongs to the directory: a run elsewhere meanwhile is
// not refused.
TEST(RunLock, KilledRunLeavesNoLockBehind) {
  TempDir dir, other;
  copy_methane_run(dir.path());
  copy_methane_run(other.path());
  WaitingRun first(TESK_BINARY, dir.path());
  ASSERT_TRUE(first.wait_for_lock(dir.path(), "tesk"));

  const RunResult elsewhere = run_program(TESK_BINARY, "", tesk_dialogue, other.path(), tesk_env);
  EXPECT_EQ(elsewhere.status, 0) << elsewhere.err;

  ASSERT_TRUE(first.kill());
  const RunResult next = run_program(TESK_BINARY, "", tesk_dialogue, dir.path(), tesk_env);
  EXPECT_EQ(next.status, 0) << next.err;
  EXPECT_TRUE(fs::exists(dir / "out0001"));
  // The file stays after the run: removing it could let two runs lock two
  // different files of the same name.
  EXPECT_TRUE(fs::exists(dir / lock_name));
}

// A directory where the lock file cannot be made: one line naming the file
// and the system's reason (status 2), before any input is read; a run that
// finds the lock file of an earlier run there goes on as before.
TEST(RunLock, LockFileThatCannotBeMadeIsReported) {
  TempDir dir, streams;
  copy_methane_run(dir.path());
  write_file(streams / "in", tesk_dialogue);
  const auto run = [&] {
    const std::string cmd = "cd '" + dir.path().string() + "' && unset TAVRIK_DIR && '" + TESK_BINARY + "' < '" +
                            (streams / "in").string() + "' > '" + (streams / "out").string() + "' 2> '" +
                            (streams / "err").string() + "'";
    const int rc = std::system(cmd.c_str());
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  };
  {
    const transport_testing::UnwritablePlace unwritable(dir.path());
    if (!unwritable.holds()) GTEST_SKIP() << "the working directory cannot be made unwritable here";
    EXPECT_EQ(run(), 2);
    EXPECT_EQ(read_file(streams / "out"), "");
    const std::string err = read_file(streams / "err");
    const std::string start = "tesk: " + (fs::canonical(dir.path()) / lock_name).string() +
                              ": cannot open the lock file of the working directory (";
    EXPECT_EQ(err.substr(0, start.size()), start) << err;
    EXPECT_EQ(err.find('\n'), err.size() - 1) << err;
  }
  EXPECT_EQ(run(), 0) << read_file(streams / "err");
  ASSERT_TRUE(fs::exists(dir / lock_name));
  fs::remove(dir / "out0001");
  {
    const transport_testing::UnwritablePlace unwritable(dir.path());
    // The run locks the existing file, then cannot write its results.
    EXPECT_EQ(run(), 2);
    EXPECT_NE(read_file(streams / "err").find("out0001"), std::string::npos) << read_file(streams / "err");
  }
}
