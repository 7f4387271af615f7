/*
 * Helpers for the tests: scratch directories, running built programs through the shell, file and
 * test-data handling, golden-file checks (exact or with numeric tolerance) and filters for run
 * output. Every run goes through program_command, which sends standard output and error to .stdout
 * and .stderr in the working directory, and collect_output reads and deletes those files, so a
 * working directory serves one run at a time. The variants that fork watch the child by polling
 * waitpid, either for a read of standard input on an empty pipe or for a file to appear, and kill
 * it with SIGKILL. Every golden check goes through golden_text, which either writes the golden
 * file in update mode or reads it back for comparison.
 */
#include "support/test_support.h"

#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <charconv>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <random>
#include <regex>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace testing_support {

TempDir::TempDir() {
  // Names combine the process id, a counter shared by every TempDir of the process and a random
  // part, for example tesk_test_4321_0_87123; create_directory gives false when the path already
  // exists, so the loop keeps trying new names until one is fresh.
  static std::atomic<int> counter{0};
  std::random_device rd;
  for (;;) {
    path_ = fs::temp_directory_path() / ("tesk_test_" + std::to_string(getpid()) + "_" + std::to_string(counter++) +
                                         "_" + std::to_string(rd() % 100000));
    if (fs::create_directory(path_)) break;
  }
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error_code form keeps the destructor from throwing when removal fails.
  fs::remove_all(path_, ec);
}

// dir_ is declared before previous_, so it is constructed (the directory exists) before the body
// changes into it, and destroyed (removed) after the destructor body has changed back.
TempWorkingDir::TempWorkingDir() : previous_(fs::current_path()) { fs::current_path(dir_.path()); }

TempWorkingDir::~TempWorkingDir() {
  std::error_code ec;
  fs::current_path(previous_, ec);
}

// Single quotes stop all shell expansion; an embedded quote becomes '\'' (close, escaped quote,
// reopen), so it's turns into 'it'\''s'.
static std::string shell_quote(const std::string& s) {
  std::string r = "'";
  for (char c : s) {
    if (c == '\'')
      r += "'\\''";
    else
      r += c;
  }
  return r + "'";
}

// The shell command that runs `binary` in `workdir` with `env` applied and
// its output streams sent to .stdout and .stderr there.
static std::string program_command(const std::string& binary, const std::string& args, const fs::path& workdir,
                                   const std::map<std::string, std::string>& env) {
  std::string envs;
  for (const auto& [k, v] : env) {
    // A key "-NAME" becomes "unset NAME"; any other key is exported with its value quoted, while
    // the key itself is written unquoted.
    if (!k.empty() && k[0] == '-')
      envs += "unset " + k.substr(1) + "; ";
    else
      envs += "export " + k + "=" + shell_quote(v) + "; ";
  }
  // `args` is inserted as given, unquoted. exec replaces the shell with the program, so the exit
  // status seen is the program's own.
  return "cd " + shell_quote(workdir.string()) + " && " + envs + "exec " + shell_quote(binary) + " " + args +
         " > .stdout 2> .stderr";
}

// The output streams of a run, collected and removed.
static RunResult collect_output(const fs::path& workdir, int status) {
  RunResult r;
  r.out = read_file(workdir / ".stdout");
  r.err = read_file(workdir / ".stderr");
  r.status = status;
  fs::remove(workdir / ".stdout");
  fs::remove(workdir / ".stderr");
  return r;
}

RunResult run_program(const std::string& binary, const std::string& args, const std::string& input,
                      const fs::path& workdir, const std::map<std::string, std::string>& env) {
  write_file(workdir / ".stdin", input);
  // Appended piece by piece: GCC 12 warns falsely (-Wrestrict) on a literal
  // added to a temporary string.
  std::string in_dir = "cd ";
  in_dir += shell_quote(workdir.string());
  in_dir += " && (";
  in_dir += program_command(binary, args, workdir, env);
  in_dir += ") < .stdin";
  // std::system gives -1 when no shell could be run; otherwise its result is a wait status,
  // decoded below.
  const int rc = std::system(in_dir.c_str());
  fs::remove(workdir / ".stdin");
  return collect_output(workdir, (rc != -1 && WIFEXITED(rc)) ? WEXITSTATUS(rc) : -1);
}

namespace {

// The system call that thread `pid` waits in and its first argument, from
// /proc/<pid>/syscall ("running" or unreadable: false).
bool waiting_call(pid_t pid, long& call, unsigned long& arg0) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/syscall");
  std::string first, second;
  // The file starts with the number of the system call the thread waits in and then its arguments
  // in hex; for example a line beginning "0 0x0" gives call 0 and arg0 0.
  if (!(in >> first >> second) || first == "running") return false;
  call = std::strtol(first.c_str(), nullptr, 10);
  arg0 = std::strtoul(second.c_str(), nullptr, 16);
  return true;
}

}  // namespace

bool can_watch_blocked_reads() {
  std::ifstream in("/proc/self/syscall");
  std::string first;
  // True when this process can read its own syscall file.
  return static_cast<bool>(in >> first);
}

RunResult run_program_killed_when_input_is_spent(const std::string& binary, const std::string& args,
                                                 const std::string& input, const fs::path& workdir,
                                                 const std::map<std::string, std::string>& env) {
  int fds[2];
  if (::pipe(fds) != 0) throw std::runtime_error("pipe failed");
  const std::string cmd = program_command(binary, args, workdir, env);
  // Because the command ends in exec, the shell's process id becomes the program's, so
  // waiting_call(pid) below looks at the program itself.
  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    ::dup2(fds[0], STDIN_FILENO);
    ::close(fds[0]);
    ::close(fds[1]);
    ::execl("/bin/sh", "sh", "-c", cmd.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  // The whole input goes into the pipe (a write blocks while the pipe is
  // full, until the program has read on); the read end stays open here so
  // that what is still unread can be measured.
  for (std::size_t done = 0; done < input.size();) {
    // A write may be partial; the loop resumes at `done` until the whole input is in the pipe.
    const ssize_t n = ::write(fds[1], input.data() + done, input.size() - done);
    if (n <= 0) break;  // the program ended early
    done += static_cast<std::size_t>(n);
  }
  int status = 0;
  // A program that neither ends nor waits for input within the limit is
  // killed all the same, and reported as such (status -2).
  const auto limit = std::chrono::steady_clock::now() + std::chrono::minutes(5);
  for (;;) {
    // WNOHANG only polls, so the loop can also check the pipe, the system call and the time limit
    // between checks.
    const pid_t w = ::waitpid(pid, &status, WNOHANG);
    if (w == pid) break;
    if (std::chrono::steady_clock::now() > limit) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      ::close(fds[0]);
      ::close(fds[1]);
      return collect_output(workdir, -2);
    }
    // Starts at -1 so that a failing FIONREAD never looks like an empty pipe.
    int unread = -1;
    long call = -1;
    unsigned long arg0 = 0;
    // Waiting in read(0) with nothing left in the pipe: the program has
    // consumed every line and cannot go on.
    if (::ioctl(fds[0], FIONREAD, &unread) == 0 && unread == 0 && waiting_call(pid, call, arg0) && call == SYS_read &&
        arg0 == 0) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      // A program ended by SIGKILL has WIFEXITED false, so it is reported as -1 below.
      break;
    }
    ::usleep(1000);
  }
  ::close(fds[0]);
  ::close(fds[1]);
  return collect_output(workdir, WIFEXITED(status) ? WEXITSTATUS(status) : -1);
}

RunResult run_program_killed_when_file_appears(const std::string& binary, const std::string& input,
                                               const fs::path& workdir, const fs::path& watched,
                                               const std::map<std::string, std::string>& env) {
  write_file(workdir / ".stdin", input);
  const std::string cmd = program_command(binary, "", workdir, env) + " < .stdin";
  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    ::execl("/bin/sh", "sh", "-c", cmd.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  const fs::path target = workdir / watched;
  const auto limit = std::chrono::steady_clock::now() + std::chrono::minutes(5);
  // result stays -1 unless the program exits by itself.
  int status = 0, result = -1;
  for (;;) {
    if (::waitpid(pid, &status, WNOHANG) == pid) {
      result = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      break;
    }
    const bool late = std::chrono::steady_clock::now() > limit;
    // The watched file is looked for only after checking that the program has not already ended,
    // so a program that exits normally keeps its exit status.
    if (late || ::access(target.c_str(), F_OK) == 0) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      // -2 marks the time limit; a kill for the watched file gives -1, the same as any other death
      // by signal.
      result = late ? -2 : -1;
      break;
    }
    ::usleep(200);
  }
  fs::remove(workdir / ".stdin");
  return collect_output(workdir, result);
}

std::string read_file(const fs::path& p) {
  // A file that cannot be opened yields an empty string.
  std::ifstream in(p, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void write_file(const fs::path& p, const std::string& text) {
  // Binary mode writes the bytes unchanged, with no newline translation.
  std::ofstream out(p, std::ios::binary);
  out << text;
}

// TESK_TEST_DATA is fixed when the tests are built.
fs::path data_path(const std::string& name) { return fs::path(TESK_TEST_DATA) / name; }

void copy_data(const std::string& name, const fs::path& dir) {
  const fs::path src = data_path(name);
  // The copy keeps only the last name of the source, so "sk/C-C.skf" lands as dir/C-C.skf, and a
  // directory is copied whole under its own name.
  if (fs::is_directory(src))
    fs::copy(src, dir / src.filename(), fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  else
    fs::copy_file(src, dir / src.filename(), fs::copy_options::overwrite_existing);
}

void copy_pair_files(const fs::path& dir) {
  for (const char* f : {"C-C.skf", "C-H.skf", "H-C.skf", "H-H.skf"}) copy_data(std::string("sk/") + f, dir);
}

void copy_methane_run(const fs::path& dir) {
  for (const char* f : {"methane.xyz", "LAYER.DEF", "ev.out", "es.out", "MODES.DEF", "Jq.dat"})
    copy_data(std::string("methane/") + f, dir);
  copy_pair_files(dir);
}

static bool updating_golden() {
  const char* v = std::getenv("TESK_UPDATE_GOLDEN");
  // Only the exact value "1" turns update mode on.
  return v && std::string(v) == "1";
}

static fs::path golden_path(const std::string& name) { return fs::path(TESK_UPDATE_GOLDEN_DIR) / name; }

// The text of the golden file `name`; nothing when TESK_UPDATE_GOLDEN=1
// has it written from `actual` instead, or when it is missing (a failure).
static std::optional<std::string> golden_text(const std::string& actual, const std::string& name) {
  const fs::path p = golden_path(name);
  if (updating_golden()) {
    fs::create_directories(p.parent_path());
    write_file(p, actual);
    // In update mode there is nothing to compare, so callers check nothing.
    return std::nullopt;
  }
  if (!fs::exists(p)) {
    // FAIL() returns from the function it is written in and needs one returning void, hence the
    // lambda; the test is marked failed and the caller compares nothing.
    [&] { FAIL() << "golden file missing: " << p << " (run with TESK_UPDATE_GOLDEN=1)"; }();
    return std::nullopt;
  }
  return read_file(p);
}

void expect_golden(const std::string& actual, const std::string& name) {
  if (const auto expected = golden_text(actual, name)) {
    EXPECT_EQ(actual, *expected) << "differs from golden file " << golden_path(name);
  }
}

static bool parse_number(std::string_view tok, double& v) {
  std::string t(tok);
  // Fortran exponent letters become E, so "1.5D-03" parses as 0.0015; from_chars must use up the
  // whole token, so "1.0x" counts as text.
  for (char& c : t)
    if (c == 'D' || c == 'd') c = 'E';
  // Fortran-style three-digit exponents without letter: 1.0-100
  const char* b = t.data();
  const char* e = t.data() + t.size();
  auto [p, ec] = std::from_chars(b, e, v);
  return ec == std::errc() && p == e;
}

static std::vector<std::string> split_tokens(const std::string& line) {
  std::vector<std::string> toks;
  std::string cur;
  for (char c : line) {
    // Blanks and tabs only separate tokens, while commas and parentheses also become tokens of
    // their own: "(1.0,2.0)" gives "(", "1.0", ",", "2.0", ")".
    if (c == ' ' || c == '\t' || c == ',' || c == '(' || c == ')') {
      if (!cur.empty()) toks.push_back(cur);
      cur.clear();
      if (c != ' ' && c != '\t') toks.push_back(std::string(1, c));
    } else {
      cur += c;
    }
  }
  if (!cur.empty()) toks.push_back(cur);
  return toks;
}

std::string compare_numeric_text(const std::string& actual, const std::string& expected, double rel_tol,
                                 double abs_tol) {
  std::istringstream a(actual), b(expected);
  std::string la, lb;
  int line = 0;
  for (;;) {
    const bool ha = static_cast<bool>(std::getline(a, la));
    const bool hb = static_cast<bool>(std::getline(b, lb));
    ++line;
    // Both texts ended on the same line: they agree.
    if (!ha && !hb) return "";
    if (ha != hb) return "line " + std::to_string(line) + ": one text ends before the other";
    const auto ta = split_tokens(la), tb = split_tokens(lb);
    // An empty line is compared whole: one blank (an empty free-format
    // write) and two (the text " ") are different lines.
    if (ta.empty() && tb.empty() && la != lb)
      return "line " + std::to_string(line) + ": empty lines of " + std::to_string(la.size()) + " and " +
             std::to_string(lb.size()) + " blanks";
    if (ta.size() != tb.size())
      return "line " + std::to_string(line) + ": token counts differ:\n  got:      " + la + "\n  expected: " + lb;
    for (std::size_t k = 0; k < ta.size(); ++k) {
      double x, y;
      if (parse_number(ta[k], x) && parse_number(tb[k], y)) {
        // Written negated so that a NaN on either side fails; for example with y = 100, rel_tol =
        // 1e-6 and abs_tol = 0, x may differ from y by up to 1e-4.
        if (!(std::fabs(x - y) <= abs_tol + rel_tol * std::fabs(y)))
          return "line " + std::to_string(line) + " token " + std::to_string(k + 1) + ": " + ta[k] + " vs " + tb[k] +
                 "\n  got:      " + la + "\n  expected: " + lb;
      } else if (ta[k] != tb[k]) {
        return "line " + std::to_string(line) + " token " + std::to_string(k + 1) + ": '" + ta[k] + "' vs '" + tb[k] +
               "'\n  got:      " + la + "\n  expected: " + lb;
      }
    }
  }
}

void expect_golden_numeric_as(const std::string& actual, const std::string& name, double rel_tol, double abs_tol,
                              const std::function<std::string(const std::string&)>& canonical) {
  if (const auto expected = golden_text(actual, name)) {
    // Both texts pass through `canonical` before the comparison; the golden file itself is left as
    // written.
    const std::string diff = compare_numeric_text(canonical(actual), canonical(*expected), rel_tol, abs_tol);
    EXPECT_TRUE(diff.empty()) << "differs from golden file " << golden_path(name) << ": " << diff;
  }
}

void expect_golden_numeric(const std::string& actual, const std::string& name, double rel_tol, double abs_tol) {
  // The identity function, so the texts are compared as they are.
  expect_golden_numeric_as(actual, name, rel_tol, abs_tol, [](const std::string& text) { return text; });
}

std::string without_run_time(const std::string& text) {
  static const std::string key = "Computation time: ";
  std::string out = text;
  // Each search resumes after the last match; "Computation time: 1.23 s\n" becomes "Computation
  // time: <time>\n", the rest of the line replaced up to its line feed.
  for (std::size_t p = out.find(key); p != std::string::npos; p = out.find(key, p + 1)) {
    const std::size_t from = p + key.size(), end = out.find('\n', from);
    out.replace(from, (end == std::string::npos ? out.size() : end) - from, "<time>");
  }
  return out;
}

bool unconverged_loop_line(const std::string& line) {
  // regex_match must match the whole line; the pattern is compiled once, on the first call.
  static const std::regex count(R"(^tesk: \d+ charge loop\(s\) ended without convergence; .*)");
  return line.starts_with("WARNING: the charge loop of ") || std::regex_match(line, count);
}

std::string without_unconverged_loop_lines(const std::string& text) {
  std::string out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (!unconverged_loop_line(line)) out += line + "\n";
  return out;
}

}  // namespace testing_support
