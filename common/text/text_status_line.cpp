#include "common/text/text_status_line.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>

namespace cmn::status_line {

namespace {

struct State {
  std::mutex mutex;                    // held while the terminal is written
  std::atomic<bool> held{false};       // a stage holds the line
  std::atomic<bool> line_open{false};  // standard output's last line has no line end yet
  bool output_on_terminal = false;     // standard output is a terminal too
  std::size_t shown = 0;               // width of the text on the terminal (0: none)
};

State& state() {
  static State s;
  return s;
}

void write_error(const std::string& text) {
  std::string_view rest = text;
  while (!rest.empty()) {
    const ssize_t n = ::write(STDERR_FILENO, rest.data(), rest.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // a terminal that went away: the line is lost, nothing else
    rest.remove_prefix(std::size_t(n));
  }
}

// Blanks out the text shown; the cursor stays at the start of the line.
// With the mutex held.
void wipe(State& s) {
  if (s.shown == 0) return;
  std::string blank(s.shown + 2, ' ');
  blank.front() = blank.back() = '\r';
  write_error(blank);
  s.shown = 0;
}

// The width a line may take without wrapping: one less than the
// terminal's, so that the cursor stays on it (79 when it cannot be told).
std::size_t usable_width() {
  winsize ws{};
  if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 1) return std::size_t(ws.ws_col) - 1;
  return 79;
}

}  // namespace

bool open() {
  State& s = state();
  if (!::isatty(STDERR_FILENO)) return false;
  const std::lock_guard<std::mutex> lock(s.mutex);
  if (s.held.load()) return false;
  s.output_on_terminal = ::isatty(STDOUT_FILENO) != 0;
  s.shown = 0;
  s.held.store(true);
  return true;
}

void show(std::string_view text) {
  State& s = state();
  const std::lock_guard<std::mutex> lock(s.mutex);
  if (!s.held.load() || (s.output_on_terminal && s.line_open.load())) return;
  text = text.substr(0, usable_width());
  std::string line = "\r";
  line += text;
  // Blanks over the rest of a longer line shown before.
  if (s.shown > text.size()) line.append(s.shown - text.size(), ' ');
  write_error(line);
  s.shown = text.size();
}

void close() {
  State& s = state();
  const std::lock_guard<std::mutex> lock(s.mutex);
  wipe(s);
  s.held.store(false);
}

StreamWrite::StreamWrite(Stream stream, std::string_view text, bool ends_line)
    : stream_(stream), opens_line_(!text.empty()), ends_line_(ends_line) {
  State& s = state();
  if (!s.held.load()) return;
  lock_ = std::unique_lock<std::mutex>(s.mutex);
  if (stream == Stream::error || s.output_on_terminal) wipe(s);
}

StreamWrite::~StreamWrite() {
  if (stream_ != Stream::output) return;
  if (ends_line_)
    state().line_open.store(false);
  else if (opens_line_)
    state().line_open.store(true);
}

}  // namespace cmn::status_line
