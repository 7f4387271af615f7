// Helpers shared by the test programs: scratch working directories,
// running the built programs, golden files and tolerant comparisons.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <string>

namespace testing_support {

// A fresh empty directory, removed with everything in it at destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// A fresh TempDir that is the working directory while the object lives.
// The previous working directory comes back at destruction, before the
// directory is removed.
class TempWorkingDir {
 public:
  TempWorkingDir();
  ~TempWorkingDir();
  TempWorkingDir(const TempWorkingDir&) = delete;
  TempWorkingDir& operator=(const TempWorkingDir&) = delete;
  const std::filesystem::path& path() const { return dir_.path(); }
  std::filesystem::path operator/(const std::string& name) const { return dir_ / name; }

 private:
  TempDir dir_;
  std::filesystem::path previous_;
};

struct RunResult {
  std::string out;  // standard output
  std::string err;  // standard error
  int status = -1;  // exit status (-1 when killed by a signal)
};

// Runs `binary` with `args` (a shell-quoted argument string) in `workdir`,
// feeding `input` on standard input. `env` adds or (with an empty value and
// unset=true semantics via "-NAME") removes environment variables.
RunResult run_program(const std::string& binary, const std::string& args, const std::string& input,
                      const std::filesystem::path& workdir, const std::map<std::string, std::string>& env = {});

// Like run_program, but standard input is a pipe that stays open: once the
// program has consumed all of `input` and waits in a read of standard input
// for more, it is killed with SIGKILL (status -1). A program that ends
// before gets its exit status; one still busy after five minutes is
// killed with status -2. Needs /proc/<pid>/syscall to see the wait
// (can_watch_blocked_reads()).
RunResult run_program_killed_when_input_is_spent(const std::string& binary, const std::string& args,
                                                 const std::string& input, const std::filesystem::path& workdir,
                                                 const std::map<std::string, std::string>& env = {});
bool can_watch_blocked_reads();

// Like run_program, but the program is killed with SIGKILL (status -1) as
// soon as `watched` (a path relative to `workdir`) exists, looked for
// every 0.2 ms. A program that ends before gets its exit status; one
// still busy after five minutes is killed with status -2.
RunResult run_program_killed_when_file_appears(const std::string& binary, const std::string& input,
                                               const std::filesystem::path& workdir,
                                               const std::filesystem::path& watched,
                                               const std::map<std::string, std::string>& env = {});

std::string read_file(const std::filesystem::path& p);
void write_file(const std::filesystem::path& p, const std::string& text);
// Copies a file or directory from tests/data into `dir`.
void copy_data(const std::string& name, const std::filesystem::path& dir);
std::filesystem::path data_path(const std::string& name);
// Copies the four synthetic pair files of carbon and hydrogen into `dir`
// (in the working directory the echo lines hold no machine-dependent path).
void copy_pair_files(const std::filesystem::path& dir);
// A working directory for a methane run: the structure, LAYER.DEF, vibrel's
// ev.out and es.out, MODES.DEF, Jq.dat and the pair files.
void copy_methane_run(const std::filesystem::path& dir);

// Compares `actual` with the golden file tests/golden/<name> exactly.
// With TESK_UPDATE_GOLDEN=1 in the environment the golden file is written
// instead (review the diff before committing it).
void expect_golden(const std::string& actual, const std::string& name);

// Compares two texts token by token: non-numeric tokens must be equal,
// numeric tokens must agree within |a-b| <= abs_tol + rel_tol*|b|. Line
// structure must match, and lines of blanks alone must be equal. NaN never
// matches. Returns an empty string when they agree, else a description of
// the first difference.
std::string compare_numeric_text(const std::string& actual, const std::string& expected, double rel_tol,
                                 double abs_tol);

// The text with the time of every "Computation time:" line (the transport
// driver's wall-clock report) replaced by "<time>", for golden comparisons.
std::string without_run_time(const std::string& text);

// The lines that tesk adds on standard error when charge loops end at their
// limit without converging: a warning per loop and their count at the end.
// For the tests of other output of runs whose charges need not converge.
bool unconverged_loop_line(const std::string& line);
// The text without those lines.
std::string without_unconverged_loop_lines(const std::string& text);

// Like expect_golden, with numeric tolerance.
void expect_golden_numeric(const std::string& actual, const std::string& name, double rel_tol, double abs_tol);

// Like expect_golden_numeric, with the actual text and the golden file each
// passed through `canonical` before they are compared (a form that drops
// what the result leaves open, e.g. the signs of eigenvectors); the golden
// file keeps the text as written.
void expect_golden_numeric_as(const std::string& actual, const std::string& name, double rel_tol, double abs_tol,
                              const std::function<std::string(const std::string&)>& canonical);

}  // namespace testing_support
