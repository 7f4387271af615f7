/*
 * Runs programs with standard error, and optionally standard output, on a pseudo-terminal, and
 * turns the bytes collected there into what a terminal would show. PseudoTerminal opens both
 * sides, sets the window size and hands the master side to a Reader, whose thread appends every
 * byte read under a mutex and signals a condition variable that wait_for and received block on.
 * received returns only once the reader sees the end, which needs every copy of the terminal side
 * closed, so close_terminal must come first in this process. StreamsOnTerminal redirects this
 * process's own streams, and run_program_on_terminal forks a child onto the terminal.
 */
#include "support/pseudo_terminal.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace fs = std::filesystem;

namespace testing_support {

class PseudoTerminal::Reader {
 public:
  // thread_ is declared last, so master_, the mutex, the condition variable, bytes_ and done_ are
  // all initialized before collect() starts on the new thread.
  explicit Reader(int master) : master_(master), thread_([this] { collect(); }) {}
  ~Reader() {
    // The join waits for collect to return, which happens only after a failed or empty read, so
    // destroying a Reader blocks while the terminal side is still open anywhere.
    thread_.join();
    ::close(master_);
  }

  bool wait_for(const std::string& text) {
    std::unique_lock<std::mutex> lock(mutex_);
    // The predicate also stops on done_, so a program that ended without writing `text` gives
    // false at once instead of after a minute; the second search tells a match from that end.
    return changed_.wait_for(lock, std::chrono::minutes(1), [&] {
      return done_ || bytes_.find(text) != std::string::npos;
    }) && bytes_.find(text) != std::string::npos;
  }

  std::string received() {
    std::unique_lock<std::mutex> lock(mutex_);
    // Waits without a time limit, until the reader has seen the end of input.
    changed_.wait(lock, [&] { return done_; });
    return bytes_;
  }

 private:
  // Reads until the terminal side is closed everywhere (read then fails
  // with EIO).
  void collect() {
    char buffer[4096];
    for (;;) {
      const ssize_t n = ::read(master_, buffer, sizeof buffer);
      // Interrupted reads are retried; any other failure, or a read of zero bytes, ends the
      // collection below.
      if (n < 0 && errno == EINTR) continue;
      // The lock is taken before n is looked at, so done_ and bytes_ only change while the waiters
      // cannot be reading them.
      const std::lock_guard<std::mutex> lock(mutex_);
      if (n <= 0) {
        done_ = true;
        changed_.notify_all();
        return;
      }
      bytes_.append(buffer, std::size_t(n));
      changed_.notify_all();
    }
  }

  int master_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::string bytes_;
  bool done_ = false;
  std::thread thread_;
};

PseudoTerminal::PseudoTerminal(int columns) {
  // O_NOCTTY keeps the terminal from becoming this process's controlling terminal; O_CLOEXEC keeps
  // both descriptors out of exec'd programs, while copies made with dup2 onto the standard streams
  // do not carry the flag and survive exec.
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0)
    throw std::runtime_error("no pseudo-terminal to be had");
  terminal_ = ::open(::ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (terminal_ < 0) throw std::runtime_error("the terminal side of the pseudo-terminal cannot be opened");
  // Programs that ask for the window size see `columns` columns and 24 rows.
  winsize size{};
  size.ws_row = 24;
  size.ws_col = static_cast<unsigned short>(columns);
  ::ioctl(terminal_, TIOCSWINSZ, &size);
  reader_ = std::make_unique<Reader>(master);
}

PseudoTerminal::~PseudoTerminal() {
  // The terminal side is closed before the reader is destroyed, so the reader can see the end and
  // its join does not wait on this process's own copy.
  close_terminal();
  reader_.reset();
}

int PseudoTerminal::terminal_fd() const { return terminal_; }

void PseudoTerminal::close_terminal() {
  if (terminal_ >= 0) ::close(terminal_);
  terminal_ = -1;
}

bool PseudoTerminal::wait_for(const std::string& text) { return reader_->wait_for(text); }

std::string PseudoTerminal::received() { return reader_->received(); }

StreamsOnTerminal::StreamsOnTerminal(const PseudoTerminal& terminal, bool output_too) {
  // Buffered stdio output is flushed first so it lands on the stream it was written for, not on
  // the redirected one.
  std::fflush(stdout);
  std::fflush(stderr);
  if (output_too) {
    // The original descriptors are kept as copies so the destructor can put them back.
    saved_output_ = ::dup(STDOUT_FILENO);
    ::dup2(terminal.terminal_fd(), STDOUT_FILENO);
  }
  saved_error_ = ::dup(STDERR_FILENO);
  ::dup2(terminal.terminal_fd(), STDERR_FILENO);
}

StreamsOnTerminal::~StreamsOnTerminal() {
  std::fflush(stdout);
  std::fflush(stderr);
  // A saved descriptor left at -1 (standard output without output_too) is skipped, so only the
  // redirected streams are restored.
  for (auto [saved, fd] : {std::pair{saved_output_, STDOUT_FILENO}, std::pair{saved_error_, STDERR_FILENO}}) {
    if (saved < 0) continue;
    ::dup2(saved, fd);
    ::close(saved);
  }
}

std::vector<std::string> terminal_screen(const std::string& bytes) {
  // Starts with one empty line, so bytes that come before any line feed go to the first line.
  std::vector<std::string> screen(1);
  std::size_t column = 0;
  for (const char c : bytes) {
    if (c == '\r') {
      column = 0;
    } else if (c == '\n') {
      screen.emplace_back();
      column = 0;
    } else {
      std::string& line = screen.back();
      // Writing past the end pads with blanks; for example "abc\rX\n" leaves the line "Xbc",
      // because the carriage return only moves the cursor back to column 0.
      if (line.size() <= column) line.resize(column + 1, ' ');
      line[column++] = c;
    }
  }
  // For a line of blanks alone find_last_not_of gives npos, and npos + 1 wraps to 0, so the whole
  // line is erased.
  for (std::string& line : screen) line.erase(line.find_last_not_of(' ') + 1);
  while (!screen.empty() && screen.back().empty()) screen.pop_back();
  return screen;
}

std::vector<std::string> lines_drawn_in_place(const std::string& bytes) {
  std::vector<std::string> drawn;
  // For example "\r10%\r20%  \n" gives "10%" and "20%": each carriage return starts a stretch, and
  // the next carriage return or line feed ends it.
  for (std::size_t cr = bytes.find('\r'); cr != std::string::npos; cr = bytes.find('\r', cr + 1)) {
    const std::size_t end = bytes.find_first_of("\r\n", cr + 1);
    std::string text = bytes.substr(cr + 1, (end == std::string::npos ? bytes.size() : end) - cr - 1);
    text.erase(text.find_last_not_of(' ') + 1);
    if (!text.empty()) drawn.push_back(text);
  }
  return drawn;
}

namespace {

// The environment of this process with `env` applied ("-NAME" removes
// NAME), as NAME=value texts.
std::vector<std::string> environment_with(const std::map<std::string, std::string>& env) {
  std::vector<std::string> result;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    const std::string name = entry.substr(0, entry.find('='));
    // A variable named in `env`, either as NAME or as "-NAME", is dropped from the inherited
    // entries; for example {"-HOME": "", "LANG": "C"} drops HOME and the inherited LANG, and the
    // next loop adds LANG=C.
    if (!env.count(name) && !env.count("-" + name)) result.push_back(entry);
  }
  for (const auto& [name, value] : env)
    if (name.empty() || name[0] != '-') result.push_back(name + "=" + value);
  return result;
}

}  // namespace

RunResult run_program_on_terminal(const std::string& binary, const std::string& input, const fs::path& workdir,
                                  const std::map<std::string, std::string>& env, int columns, bool output_too) {
  // The terminal is opened before the fork so that the child inherits the descriptor of its
  // terminal side.
  PseudoTerminal terminal(columns);
  write_file(workdir / ".stdin", input);
  // Everything the child needs is made before the fork: it may only call
  // what is safe between fork and exec.
  const std::vector<std::string> environment = environment_with(env);
  std::vector<char*> envp;
  // The pointers in envp point into `environment`, which lives until the function returns and so
  // outlives the exec.
  for (const std::string& e : environment) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  const std::string dir = workdir.string(), in = (workdir / ".stdin").string(), out = (workdir / ".stdout").string();
  char* const argv[] = {const_cast<char*>(binary.c_str()), nullptr};
  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    const int input_fd = ::open(in.c_str(), O_RDONLY | O_CLOEXEC);
    const int output_fd =
        output_too ? terminal.terminal_fd() : ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    // A setup failure exits with 127, the same status as a failed exec.
    if (::chdir(dir.c_str()) != 0 || input_fd < 0 || output_fd < 0) ::_exit(127);
    ::dup2(input_fd, STDIN_FILENO);
    ::dup2(output_fd, STDOUT_FILENO);
    ::dup2(terminal.terminal_fd(), STDERR_FILENO);
    ::execve(argv[0], argv, envp.data());
    ::_exit(127);
  }
  // The parent drops its copy, so once the child and anything that inherited the terminal side
  // have ended, the reader sees the end and received can return.
  terminal.close_terminal();
  int status = 0;
  ::waitpid(pid, &status, 0);
  RunResult r;
  r.err = terminal.received();
  r.out = output_too ? "" : read_file(workdir / ".stdout");
  // A child killed by a signal is reported as -1.
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  fs::remove(workdir / ".stdin");
  fs::remove(workdir / ".stdout");
  return r;
}

}  // namespace testing_support
