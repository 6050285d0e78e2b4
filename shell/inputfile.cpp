#include "shell/inputfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace shell {

std::string ReadInputFile(const std::string& path, std::int64_t maxBytes,
                          std::vector<std::uint8_t>* bytes) {
  // Non-blocking, so that opening a FIFO does not wait for a writer.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT ? "not found" : std::strerror(errno);
  struct stat st;
  std::string reason;
  auto tooLarge = [&](std::int64_t size) {
    return std::to_string(size) + " bytes, more than the " + std::to_string(maxBytes) +
           " such a file may have";
  };
  if (::fstat(fd, &st) != 0) {
    reason = std::strerror(errno);
  } else if (S_ISDIR(st.st_mode)) {
    reason = "is a folder";
  } else if (!S_ISREG(st.st_mode)) {
    reason = "not a regular file";
  } else if (st.st_size > maxBytes) {
    reason = tooLarge(st.st_size);
  } else {
    bytes->assign(static_cast<std::size_t>(st.st_size), 0);
    std::size_t done = 0;
    // One byte more than the bound would allow shows a file still growing.
    const auto limit = static_cast<std::size_t>(maxBytes) + 1;
    for (;;) {
      if (done == bytes->size()) {
        if (done >= limit) break;
        bytes->resize(std::min(limit, done + 65536));
      }
      const ssize_t got = ::read(fd, bytes->data() + done, bytes->size() - done);
      if (got < 0) {
        if (errno == EINTR) continue;
        reason = std::strerror(errno);
        break;
      }
      if (got == 0) break;
      done += static_cast<std::size_t>(got);
    }
    if (reason.empty() && done > static_cast<std::size_t>(maxBytes)) reason = tooLarge(done);
    bytes->resize(reason.empty() ? done : 0);
  }
  ::close(fd);
  return reason;
}

std::string ReadInputHead(const std::string& path, std::size_t count,
                          std::vector<std::uint8_t>* bytes) {
  bytes->clear();
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT ? "not found" : std::strerror(errno);
  struct stat st;
  std::string reason;
  bytes->assign(count, 0);
  std::size_t done = 0;
  if (::fstat(fd, &st) != 0) {
    reason = std::strerror(errno);
  } else if (S_ISDIR(st.st_mode)) {
    reason = "is a folder";
  } else if (!S_ISREG(st.st_mode)) {
    reason = "not a regular file";
  } else {
    while (done < count) {
      const ssize_t got = ::read(fd, bytes->data() + done, count - done);
      if (got < 0) {
        if (errno == EINTR) continue;
        reason = std::strerror(errno);
        break;
      }
      if (got == 0) break;
      done += static_cast<std::size_t>(got);
    }
  }
  bytes->resize(reason.empty() ? done : 0);
  ::close(fd);
  return reason;
}

}  // namespace shell
