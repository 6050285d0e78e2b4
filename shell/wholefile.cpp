// Whole-file services on Linux (POSIX descriptors, flock, rename).
#include "shell/wholefile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <time.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>

#include "shell/wholefile_testing.h"

namespace shell {

void* g_trackedAllocs[kTrackedCapacity] = {};
std::int32_t g_trackedCount = 0;

namespace {

NotFoundStyle g_notFoundStyle = NotFoundStyle::kPathPrefixed;
std::int32_t g_heldFileWaitMs = 0;
HeldFileNotice g_heldFileNotice = nullptr;
testing::AfterSizingHook g_afterSizingHook = nullptr;

constexpr const char* kNotFound = "ファイルが見つかりません";
constexpr const char* kNotFoundSuffix = " : file not found";
constexpr const char* kCannotOpen = "ファイルをオープンできません";
constexpr const char* kNoMemory = "メモリを確保できませんでした";
constexpr const char* kReadError = "読込エラー";

// Closes a descriptor on every way out of a function; closing also drops the
// flock held through it.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() { Close(); }
  int get() const { return fd_; }
  void Reset(int fd) {
    Close();
    fd_ = fd;
  }
  bool valid() const { return fd_ >= 0; }
  // False when the system reports an error on closing (a late write error).
  bool Close() {
    if (fd_ < 0) return true;
    const int result = ::close(fd_);
    fd_ = -1;
    return result == 0;
  }

 private:
  int fd_;
};

// The folder part of a path ("." for a bare name) and the last name in it.
void SplitPath(const std::string& path, std::string* folder, std::string* name) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) {
    folder->assign(1, '.');
    *name = path;
  } else {
    *folder = path.substr(0, slash == 0 ? 1 : slash);  // "/" itself for "/name"
    *name = path.substr(slash + 1);
  }
}

bool IsFolder(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The open failed with ENOENT: is it the file that is missing, in a folder
// that exists? A name ending in '/' names a folder, not a file.
bool MissingFileInExistingFolder(const std::string& path) {
  std::string folder, name;
  SplitPath(path, &folder, &name);
  return !name.empty() && IsFolder(folder);
}

std::string NotFoundMessage(const std::string& path) {
  if (g_notFoundStyle == NotFoundStyle::kPlain) return kNotFound;
  return path + kNotFound + kNotFoundSuffix;
}

// Takes the exclusive advisory lock without waiting. False only when another
// open file holds it; a file system without flock support is used unlocked.
bool LockExclusive(int fd) {
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
    if (errno == EINTR) continue;
    return errno != EWOULDBLOCK;
  }
}

std::int64_t MonotonicMs() {
  timespec t;
  ::clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<std::int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// After LockExclusive found the file held: tries again, a little less often
// as time passes, until the set wait is over. Another load holds a file for
// well under a second, so the wait mostly ends early.
bool WaitForLock(int fd, const std::string& path) {
  if (g_heldFileWaitMs <= 0) return false;
  if (g_heldFileNotice != nullptr) g_heldFileNotice(path, g_heldFileWaitMs);
  const std::int64_t deadline = MonotonicMs() + g_heldFileWaitMs;
  long pauseMs = 2;
  for (;;) {
    const timespec pause = {0, pauseMs * 1000000};
    ::nanosleep(&pause, nullptr);
    if (LockExclusive(fd)) return true;
    if (MonotonicMs() >= deadline) return false;
    if (pauseMs < 50) pauseMs *= 2;
  }
}

// Reads up to n bytes, continuing after partial reads and interruptions.
// Returns the count read, or -1 on an error.
std::int64_t ReadFully(int fd, std::uint8_t* into, std::int64_t n) {
  std::int64_t done = 0;
  while (done < n) {
    const ssize_t got = ::read(fd, into + done, static_cast<std::size_t>(n - done));
    if (got < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (got == 0) break;
    done += got;
  }
  return done;
}

bool WriteFully(int fd, const std::uint8_t* from, std::int64_t n) {
  std::int64_t done = 0;
  while (done < n) {
    const ssize_t put = ::write(fd, from + done, static_cast<std::size_t>(n - done));
    if (put < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (put == 0) return false;
    done += put;
  }
  return true;
}

// Creates a new, empty file beside target (same folder, hidden name, short
// enough for any target name) with the given mode less the umask. Returns its
// descriptor and name, or -1.
int CreateSibling(const std::string& folder, const std::string& name, mode_t mode,
                  std::string* siblingPath) {
  std::random_device entropy;
  std::mt19937_64 pick((static_cast<std::uint64_t>(entropy()) << 32) ^ entropy() ^
                       static_cast<std::uint64_t>(::getpid()));
  static constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string candidate = folder + "/." + name.substr(0, 200) + ".";
    for (int i = 0; i < 8; ++i) candidate += kDigits[pick() % 36];
    candidate += ".tmp";
    const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd >= 0) {
      *siblingPath = candidate;
      return fd;
    }
    if (errno == EINTR || errno == EEXIST) continue;
    return -1;
  }
  return -1;
}

}  // namespace

namespace testing {
void SetAfterSizingHook(AfterSizingHook hook) { g_afterSizingHook = hook; }
}  // namespace testing

void SetNotFoundStyle(NotFoundStyle style) { g_notFoundStyle = style; }

void SetHeldFileWait(std::int32_t milliseconds, HeldFileNotice notice) {
  g_heldFileWaitMs = milliseconds;
  g_heldFileNotice = notice;
}

namespace {
// Records the outcome of a request, none included; a full record keeps
// nothing more and the request fails.
void* Record(void* block) {
  if (g_trackedCount >= kTrackedCapacity) {
    std::free(block);
    return nullptr;
  }
  g_trackedAllocs[g_trackedCount] = block;
  ++g_trackedCount;
  return block;
}
}  // namespace

void* AllocTracked(std::int32_t n) {
  if (n == 0) {
    while (g_trackedCount > 0) {
      --g_trackedCount;
      std::free(g_trackedAllocs[g_trackedCount]);  // free(nullptr) is a no-op
      g_trackedAllocs[g_trackedCount] = nullptr;
    }
    return nullptr;
  }
  if (g_trackedCount >= kTrackedCapacity) return nullptr;
  return Record(n > 0 ? std::malloc(static_cast<std::size_t>(n)) : nullptr);
}

std::string LoadWholeFile(const std::string& path, std::int32_t zeroTail,
                          std::uint8_t** buffer, std::int32_t* length) {
  // Non-blocking, so that opening a FIFO does not wait for a writer; such a
  // file is refused below anyway.
  Descriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (!file.valid()) {
    if (errno == ENOENT && MissingFileInExistingFolder(path)) return NotFoundMessage(path);
    return kCannotOpen;
  }
  if (!LockExclusive(file.get()) && !WaitForLock(file.get(), path)) return kCannotOpen;

  struct stat st;
  if (::fstat(file.get(), &st) != 0) return kReadError;
  if (!S_ISREG(st.st_mode)) return kCannotOpen;  // a directory, device, FIFO...
  if (st.st_size > std::numeric_limits<std::int32_t>::max()) return kTooLargeMessage;

  const std::int32_t size = static_cast<std::int32_t>(st.st_size);
  *length = size;
  if (g_afterSizingHook != nullptr) g_afterSizingHook(file.get());

  // L + zeroTail must itself be a valid signed 32-bit request. An empty file
  // with no tail asks for nothing, which is not an allocation: it must not
  // reach AllocTracked(0), which would give back the run's earlier blocks.
  const std::int64_t total = static_cast<std::int64_t>(size) + zeroTail;
  if (zeroTail < 0 || total == 0 || total > std::numeric_limits<std::int32_t>::max()) {
    if (total != 0) Record(nullptr);  // a refused request still takes an entry
    *buffer = nullptr;
    return kNoMemory;
  }
  auto* block = static_cast<std::uint8_t*>(AllocTracked(static_cast<std::int32_t>(total)));
  *buffer = block;
  if (block == nullptr) return kNoMemory;

  const std::int64_t got = ReadFully(file.get(), block, size);
  std::string message;
  std::int64_t valid = got;
  if (got != size) {
    message = kReadError;
    if (valid < 0) valid = 0;
  }
  file.Close();
  // The zero tail, and after a short read the part never read, so that the
  // block holds no stale memory.
  std::memset(block + valid, 0, static_cast<std::size_t>(total - valid));
  return message;
}

std::int32_t SaveWholeFile(const void* buffer, std::int32_t n, const std::string& path) {
  if (n < 0 || (n > 0 && buffer == nullptr)) return 1;

  // A link is followed, as a plain create-or-truncate would: the file it names
  // is the one replaced.
  std::string target = path;
  struct stat link;
  if (::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (resolved == nullptr) return 1;
    target = resolved;
    std::free(resolved);
  }
  std::string folder, name;
  SplitPath(target, &folder, &name);
  if (name.empty()) return 1;

  // An existing file is opened and locked first: it must be a writable
  // regular file that no other of our processes holds. The lock is kept
  // until it has been replaced.
  Descriptor existing(-1);
  bool replacing = false;
  struct stat old;
  if (::stat(target.c_str(), &old) == 0) {
    if (!S_ISREG(old.st_mode)) return 1;
    // Read-only for everyone: root's open would pass the permission bits, but
    // the file must stay as it is for root too.
    if ((old.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) return 1;
    existing.Reset(::open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!existing.valid()) return 1;
    if (::fstat(existing.get(), &old) != 0 || !S_ISREG(old.st_mode)) return 1;
    if (!LockExclusive(existing.get())) return 1;
    replacing = true;
  } else if (errno != ENOENT) {
    return 1;
  }

  std::string sibling;
  // A replacement starts private and takes the old file's mode below; a new
  // file gets the mode of a normal create.
  Descriptor fresh(CreateSibling(folder, name, replacing ? 0600 : 0666, &sibling));
  if (!fresh.valid()) return 1;
  bool ok = true;
  if (replacing) {
    // Owner first (best effort: only a privileged process may give the file
    // away), then the mode, since a change of owner may clear set-id bits.
    (void)!::fchown(fresh.get(), old.st_uid, old.st_gid);
    ok = ::fchmod(fresh.get(), old.st_mode & 07777) == 0;
  }
  ok = ok && WriteFully(fresh.get(), static_cast<const std::uint8_t*>(buffer), n);
  ok = ok && ::fsync(fresh.get()) == 0;
  ok = fresh.Close() && ok;
  ok = ok && ::rename(sibling.c_str(), target.c_str()) == 0;
  if (!ok) {
    ::unlink(sibling.c_str());
    return 1;
  }
  // Make the new name itself durable; the contents already are.
  Descriptor dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.valid()) ::fsync(dir.get());
  return 0;
}

}  // namespace shell
