#include "shell/inputfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace shell {
namespace {

// Opens `path` for reading, non-blocking so that opening a FIFO does not
// wait for a writer. The reason it is no regular file to read (*fd then -1
// or still to be closed by the caller), empty when it is one.
std::string OpenRegular(const std::string& path, int* fd, struct stat* st) {
  *fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (*fd < 0) return errno == ENOENT ? "not found" : std::strerror(errno);
  if (::fstat(*fd, st) != 0) return std::strerror(errno);
  if (S_ISDIR(st->st_mode)) return "is a folder";
  if (!S_ISREG(st->st_mode)) return "not a regular file";
  return {};
}

// Reads up to `count` bytes, again where a signal interrupted the read,
// until they are there or the file ends; *done says how many came. The
// reason of a failed read, empty when none failed.
std::string ReadUpTo(int fd, std::uint8_t* data, std::size_t count, std::size_t* done) {
  *done = 0;
  while (*done < count) {
    const ssize_t got = ::read(fd, data + *done, count - *done);
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::strerror(errno);
    }
    if (got == 0) break;
    *done += static_cast<std::size_t>(got);
  }
  return {};
}

std::string TooLarge(std::int64_t size, std::int64_t maxBytes) {
  return std::to_string(size) + " bytes, more than the " + std::to_string(maxBytes) +
         " such a file may have";
}

}  // namespace

std::string ReadInputFile(const std::string& path, std::int64_t maxBytes,
                          std::vector<std::uint8_t>* bytes) {
  int fd = -1;
  struct stat st;
  std::string reason = OpenRegular(path, &fd, &st);
  if (fd < 0) return reason;
  auto tooLarge = [&](std::int64_t size) { return TooLarge(size, maxBytes); };
  if (reason.empty() && st.st_size > maxBytes) reason = tooLarge(st.st_size);
  if (reason.empty()) {
    bytes->assign(static_cast<std::size_t>(st.st_size), 0);
    std::size_t done = 0;
    // One byte more than the bound would allow shows a file still growing.
    const auto limit = static_cast<std::size_t>(maxBytes) + 1;
    for (;;) {
      if (done == bytes->size()) {
        if (done >= limit) break;
        bytes->resize(std::min(limit, done + 65536));
      }
      std::size_t got = 0;
      reason = ReadUpTo(fd, bytes->data() + done, bytes->size() - done, &got);
      done += got;
      if (!reason.empty() || done < bytes->size()) break;  // failed, or the file ended
    }
    if (reason.empty() && done > static_cast<std::size_t>(maxBytes)) reason = tooLarge(done);
    bytes->resize(reason.empty() ? done : 0);
  }
  ::close(fd);
  return reason;
}

std::string OpenInputFile(const std::string& path, std::int64_t maxBytes, int* fd) {
  struct stat st;
  std::string reason = OpenRegular(path, fd, &st);
  if (reason.empty() && st.st_size > maxBytes) reason = TooLarge(st.st_size, maxBytes);
  if (!reason.empty() && *fd >= 0) {
    ::close(*fd);
    *fd = -1;
  }
  return reason;
}

std::string ReadInputHead(const std::string& path, std::size_t count,
                          std::vector<std::uint8_t>* bytes) {
  bytes->clear();
  int fd = -1;
  struct stat st;
  std::string reason = OpenRegular(path, &fd, &st);
  if (fd < 0) return reason;
  bytes->assign(count, 0);
  std::size_t done = 0;
  if (reason.empty()) reason = ReadUpTo(fd, bytes->data(), count, &done);
  bytes->resize(reason.empty() ? done : 0);
  ::close(fd);
  return reason;
}

}  // namespace shell
