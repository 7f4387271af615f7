#include "common/text/run_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "common/text/program_stop.h"
#include "common/text/text_error.h"
#include "common/text/text_file.h"

namespace cmn {

namespace {

// The descriptor stays open until the process ends: closing it would
// release the lock.
int held_lock = -1;

std::string working_directory() {
  std::error_code ec;
  const std::filesystem::path dir = std::filesystem::current_path(ec);
  return ec ? std::string(".") : dir.string();
}

// flock's answers of a file system without locks (some network and FUSE
// file systems).
bool locks_unsupported(int reason) {
  return reason == ENOLCK || reason == EOPNOTSUPP || reason == ENOSYS || reason == EINVAL;
}

bool program_name(const std::string& name) {
  return !name.empty() &&
         std::all_of(name.begin(), name.end(), [](unsigned char c) { return std::isalnum(c) || c == '_' || c == '-'; });
}

// "tesk (process 4242)" from the lock file's line "4242 tesk" when that
// process still exists; "another run" otherwise (the holder may not have
// written its line yet, and the line of a run that has ended stays).
std::string lock_holder(int fd) {
  char text[64] = {};
  const ssize_t n = ::pread(fd, text, sizeof text - 1, 0);
  long pid = 0;
  char name[32] = {};
  if (n <= 0 || std::sscanf(text, "%ld %31s", &pid, name) != 2 || pid <= 0 || !program_name(name)) return "another run";
  if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) return "another run";
  return std::string(name) + " (process " + std::to_string(pid) + ")";
}

// The line only serves the messages of refused runs: the lock holds
// without it, so a failure to write it is not an error.
void record_holder(int fd, const std::string& program) {
  const std::string line = std::to_string(::getpid()) + " " + program + "\n";
  if (::ftruncate(fd, 0) != 0) return;
  const ssize_t written = ::pwrite(fd, line.data(), line.size(), 0);
  (void)written;
}

// The lock file, created when missing. Another user's lock file, which this
// one may not write, is locked through a descriptor for reading (it then
// keeps that user's line).
int open_lock_file() {
  const int fd = ::open(run_lock_name, O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd >= 0 || errno != EACCES) return fd;
  const int reading = ::open(run_lock_name, O_RDONLY | O_CLOEXEC);
  if (reading < 0) errno = EACCES;
  return reading;
}

}  // namespace

void lock_working_directory(const std::string& program) {
  const std::string dir = working_directory();
  const std::string path = (std::filesystem::path(dir) / run_lock_name).string();
  const int fd = open_lock_file();
  if (fd < 0) throw system_failure(path, "cannot open the lock file of the working directory", errno);
  if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
    record_holder(fd, program);
    held_lock = fd;
    return;
  }
  const int reason = errno;
  if (reason == EWOULDBLOCK) {
    const std::string holder = lock_holder(fd);
    ::close(fd);
    stop_program(StopKind::error, to_error, "ERROR working directory " + dir + " is in use by " + holder);
  }
  ::close(fd);
  if (!locks_unsupported(reason)) throw system_failure(path, "cannot lock the working directory", reason);
  TextFile::standard_error().put(program + ": warning: " + path + ": the file system has no locks (" +
                                     std::strerror(reason) + "); a second run in this directory is not refused",
                                 true);
}

}  // namespace cmn
