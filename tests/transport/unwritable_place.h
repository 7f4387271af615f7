// A file or directory that cannot be written while an object of this kind
// lives (a directory: nothing in it can be made or removed), for the tests
// of places a program cannot write.
#pragma once

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <system_error>
#include <utility>

namespace transport_testing {

// Immutable where the file system and the privileges allow it (root ignores
// permissions), else without write permission.
class UnwritablePlace {
 public:
  explicit UnwritablePlace(std::filesystem::path place) : place_(std::move(place)) {
    fd_ = ::open(place_.c_str(), O_RDONLY);
    if (fd_ >= 0 && ::ioctl(fd_, FS_IOC_GETFLAGS, &flags_) == 0) {
      int flags = flags_ | FS_IMMUTABLE_FL;
      immutable_ = ::ioctl(fd_, FS_IOC_SETFLAGS, &flags) == 0;
    }
    if (!immutable_) std::filesystem::permissions(place_, write, std::filesystem::perm_options::remove);
  }
  ~UnwritablePlace() {
    if (immutable_) {
      ::ioctl(fd_, FS_IOC_SETFLAGS, &flags_);
    } else {
      std::filesystem::permissions(place_, write, std::filesystem::perm_options::add);
    }
    if (fd_ >= 0) ::close(fd_);
  }
  UnwritablePlace(const UnwritablePlace&) = delete;
  UnwritablePlace& operator=(const UnwritablePlace&) = delete;
  // Whether the place resists a write here (a directory: an entry made in
  // it; a file: an append).
  bool holds() const {
    if (!std::filesystem::is_directory(place_)) {
      std::FILE* f = std::fopen(place_.c_str(), "ab");
      if (f) std::fclose(f);
      return f == nullptr;
    }
    std::error_code ec;
    const bool made = std::filesystem::create_directory(place_ / "probe", ec);
    if (made) std::filesystem::remove(place_ / "probe");
    return !made;
  }

 private:
  static constexpr std::filesystem::perms write = std::filesystem::perms::owner_write;
  std::filesystem::path place_;
  int fd_ = -1;
  int flags_ = 0;
  bool immutable_ = false;
};

}  // namespace transport_testing
