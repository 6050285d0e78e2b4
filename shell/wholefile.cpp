// Whole-file services on Linux (POSIX descriptors, flock); saving goes
// through the one writer (shell/safewrite).
#include "shell/wholefile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <time.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <span>
#include <vector>

#include "shell/safewrite.h"
#include "shell/wholefile_testing.h"

namespace shell {

void* g_trackedAllocs[kTrackedCapacity] = {};
std::int32_t g_trackedCount = 0;

namespace {

NotFoundStyle g_notFoundStyle = NotFoundStyle::kPathPrefixed;
std::int32_t g_heldFileWaitMs = 0;
HeldFileNotice g_heldFileNotice = nullptr;
bool (*g_heldFileStop)() = nullptr;
WriteFailureNotice g_writeFailureNotice = nullptr;
testing::AfterSizingHook g_afterSizingHook = nullptr;
const testing::HeldFileWaitHooks* g_waitHooks = nullptr;

constexpr const char* kNotFound = "ファイルが見つかりません";
constexpr const char* kNotFoundSuffix = " : file not found";
constexpr const char* kCannotOpen = "ファイルをオープンできません";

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
  // Gives the descriptor up without closing it.
  int Release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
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

void Pause(long milliseconds) {
  const timespec pause = {0, milliseconds * 1000000};
  ::nanosleep(&pause, nullptr);  // a signal ends it early, and the wait looks at the stop
}

// After LockExclusive found the file held: tries again, a little less often
// as time passes, until it gets the file. The bound is on one holder: the
// time counts afresh when the holder changes, since then the file is moving
// from one process's load to the next and this one's turn will come. A stop
// request ends the wait at once.
bool WaitForLock(int fd, const std::string& path) {
  if (g_heldFileWaitMs <= 0) return false;
  if (g_heldFileNotice != nullptr) g_heldFileNotice(path, g_heldFileWaitMs);
  const auto now = g_waitHooks != nullptr ? g_waitHooks->now : &MonotonicMs;
  const auto holderOf = g_waitHooks != nullptr ? g_waitHooks->holder : &LockHolder;
  const auto pause = g_waitHooks != nullptr ? g_waitHooks->pause : &Pause;
  std::int64_t holder = holderOf(fd);
  std::int64_t deadline = now() + g_heldFileWaitMs;
  long pauseMs = 2;
  for (;;) {
    if (g_heldFileStop != nullptr && g_heldFileStop()) return false;
    pause(pauseMs);
    if (g_heldFileStop != nullptr && g_heldFileStop()) return false;
    if (LockExclusive(fd)) return true;
    const std::int64_t reading = now();
    if (const std::int64_t h = holderOf(fd); h != holder) {
      holder = h;
      deadline = reading + g_heldFileWaitMs;
    }
    if (reading >= deadline) return false;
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

}  // namespace

namespace testing {
void SetAfterSizingHook(AfterSizingHook hook) { g_afterSizingHook = hook; }
void SetHeldFileWaitHooks(const HeldFileWaitHooks* hooks) { g_waitHooks = hooks; }
}  // namespace testing

std::int64_t LockHolder(int fd) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return 0;
  std::FILE* locks = std::fopen("/proc/locks", "re");
  if (locks == nullptr) return 0;
  // Lines such as "3: FLOCK  ADVISORY  WRITE 1234 fe:00:10953281 0 EOF";
  // a waiter's lines carry "->" after the number and are skipped. The
  // device is matched when it agrees: a stacked file system (overlayfs)
  // may list its lower device, and then the inode alone tells.
  std::int64_t byInode = 0, exact = 0;
  char line[256];
  while (exact == 0 && std::fgets(line, sizeof line, locks) != nullptr) {
    char kind[16], mode[16], access[16];
    long long pid = 0;
    unsigned major = 0, minor = 0;
    unsigned long long inode = 0;
    if (std::sscanf(line, "%*d: %15s %15s %15s %lld %x:%x:%llu", kind, mode, access, &pid, &major, &minor,
                    &inode) != 7) {
      continue;  // a waiter's line, or one of another form
    }
    if (std::strcmp(kind, "FLOCK") != 0 || inode != static_cast<unsigned long long>(st.st_ino)) continue;
    if (major == ::major(st.st_dev) && minor == ::minor(st.st_dev)) {
      exact = pid;
    } else if (byInode == 0) {
      byInode = pid;
    }
  }
  std::fclose(locks);
  return exact != 0 ? exact : byInode;
}

void SetNotFoundStyle(NotFoundStyle style) { g_notFoundStyle = style; }

void SetHeldFileWait(std::int32_t milliseconds, HeldFileNotice notice, bool (*stopRequested)()) {
  g_heldFileWaitMs = milliseconds;
  g_heldFileNotice = notice;
  g_heldFileStop = stopRequested;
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

namespace {

// Opens path for reading and holds it (see LoadWholeFile): "" with the file
// open and locked in *file and its length in *size, or the message. The
// length plus `extra` bytes must fit a signed 32-bit count.
std::string OpenToRead(const std::string& path, std::int64_t extra, Descriptor* file, std::int32_t* size) {
  // Non-blocking, so that opening a FIFO does not wait for a writer; such a
  // file is refused below anyway.
  file->Reset(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (!file->valid()) {
    if (errno == ENOENT && MissingFileInExistingFolder(path)) return NotFoundMessage(path);
    return kCannotOpen;
  }
  if (!LockExclusive(file->get()) && !WaitForLock(file->get(), path)) return kCannotOpen;

  struct stat st;
  if (::fstat(file->get(), &st) != 0) return kReadErrorMessage;
  if (!S_ISREG(st.st_mode)) return kCannotOpen;  // a directory, device, FIFO...
  // L + zeroTail must itself be a valid signed 32-bit request: a file that
  // fits only without its tail is as unusable as a larger one.
  if (st.st_size + extra > std::numeric_limits<std::int32_t>::max()) return kTooLargeMessage;
  *size = static_cast<std::int32_t>(st.st_size);
  if (g_afterSizingHook != nullptr) g_afterSizingHook(file->get());
  return "";
}

}  // namespace

std::string LoadWholeFile(const std::string& path, std::int32_t zeroTail,
                          std::uint8_t** buffer, std::int32_t* length) {
  Descriptor file(-1);
  std::int32_t size = 0;
  if (auto m = OpenToRead(path, std::max<std::int32_t>(zeroTail, 0), &file, &size); !m.empty()) return m;
  *length = size;

  // An empty file with no tail needs no memory: it loads as nothing, and the
  // caller's size check gives the fitting message. It must not reach
  // AllocTracked(0), which would give back the run's earlier blocks.
  const std::int64_t total = static_cast<std::int64_t>(size) + zeroTail;
  if (zeroTail < 0) {
    Record(nullptr);  // a refused request still takes an entry
    *buffer = nullptr;
    return kNoMemoryMessage;
  }
  if (total == 0) {
    *buffer = nullptr;
    return "";
  }
  auto* block = static_cast<std::uint8_t*>(AllocTracked(static_cast<std::int32_t>(total)));
  *buffer = block;
  if (block == nullptr) return kNoMemoryMessage;

  const std::int64_t got = ReadFully(file.get(), block, size);
  std::string message;
  std::int64_t valid = got;
  if (got != size) {
    message = kReadErrorMessage;
    if (valid < 0) valid = 0;
  }
  file.Close();
  // The zero tail, and after a short read the part never read, so that the
  // block holds no stale memory.
  std::memset(block + valid, 0, static_cast<std::size_t>(total - valid));
  return message;
}

HeldFile::~HeldFile() { Close(); }

void HeldFile::Close() {
  if (fd_ >= 0) ::close(fd_);  // drops the lock
  fd_ = -1;
  length_ = 0;
}

std::string HeldFile::Open(const std::string& path, std::int32_t zeroTail, std::int32_t* length) {
  Descriptor file(-1);
  std::int32_t size = 0;
  if (auto m = OpenToRead(path, std::max<std::int32_t>(zeroTail, 0), &file, &size); !m.empty()) return m;
  Close();
  fd_ = file.Release();
  length_ = size;
  *length = size;
  return "";
}

std::string HeldFile::ReadAt(std::int64_t offset, std::uint8_t* into, std::int64_t count) const {
  if (count <= 0) return "";
  // The part inside the file, then the zeros past its end.
  const std::int64_t inside = offset >= length_ ? 0 : std::min(count, length_ - offset);
  std::int64_t done = 0;
  while (done < inside) {
    const ssize_t got = ::pread(fd_, into + done, static_cast<std::size_t>(inside - done), offset + done);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return kReadErrorMessage;  // an error, or the file shrank
    done += got;
  }
  std::memset(into + inside, 0, static_cast<std::size_t>(count - inside));
  return "";
}

std::string ReadFileInPieces(const std::string& path, std::int32_t* length, const PieceConsumer& consume) {
  Descriptor file(-1);
  std::int32_t size = 0;
  if (auto m = OpenToRead(path, 0, &file, &size); !m.empty()) return m;
  *length = size;
  // One piece's room, used again for every piece: the file's bytes never
  // take more memory than that.
  std::vector<std::uint8_t> piece;
  try {
    piece.resize(static_cast<std::size_t>(std::min(size, kLoadPiece)));
  } catch (const std::bad_alloc&) {
    return kNoMemoryMessage;
  }
  for (std::int32_t offset = 0; offset < size;) {
    const std::int32_t want = std::min(kLoadPiece, size - offset);
    if (ReadFully(file.get(), piece.data(), want) != want) return kReadErrorMessage;  // an error, or the file shrank
    consume(piece.data(), offset, want, size);
    offset += want;
    // A stop request ends a long read (the 64 MiB table) between pieces;
    // the caller then acts on the stop.
    if (offset < size && g_heldFileStop != nullptr && g_heldFileStop()) return kStoppedMessage;
  }
  return "";
}

namespace {
// A save's result from the writer's reason ("" when written): a stop, or a
// failure told through the notice.
std::int32_t SaveResult(const std::string& path, const std::string& reason) {
  if (reason.empty()) return 0;
  if (reason == kStoppedReason) return kSaveStopped;
  if (g_writeFailureNotice != nullptr) g_writeFailureNotice(path, reason);
  return 1;
}
}  // namespace

std::int32_t SaveWholeFile(const void* buffer, std::int32_t n, const std::string& path) {
  if (n < 0 || (n > 0 && buffer == nullptr)) return 1;  // a caller's mistake, not the system's
  const std::span bytes(static_cast<const std::uint8_t*>(buffer), static_cast<std::size_t>(n));
  return SaveResult(path, WriteWholeFile(path, bytes));
}

StreamedSave::StreamedSave(std::string path) : path_(std::move(path)) {}

StreamedSave::~StreamedSave() = default;  // an uncommitted set removes its temporary file

std::int32_t StreamedSave::Failed(const std::string& reason) {
  state_ = State::kFailed;
  set_.reset();
  return SaveResult(path_, reason);
}

std::int32_t StreamedSave::Append(const void* bytes, std::size_t n) {
  if (state_ == State::kFailed) return 1;
  // A piece after Commit is the caller's mistake: said, and the file
  // already in place left as it is.
  if (state_ == State::kCommitted) return SaveResult(path_, kCommittedReason);
  if (state_ == State::kNothingYet) {
    // Staged empty: a direct target (a device) would otherwise keep a
    // reference to these bytes until the next piece.
    set_ = std::make_unique<OutputSet>();
    state_ = State::kStaged;
    if (std::string reason = set_->Stage(path_, {}); !reason.empty()) return Failed(reason);
  }
  if (n == 0) return 0;
  if (std::string reason = set_->Append({static_cast<const std::uint8_t*>(bytes), n}); !reason.empty()) {
    return Failed(reason);
  }
  return 0;
}

std::int32_t StreamedSave::Commit() {
  // (Append tells a failed or used-up save, and stages a file never given a piece.)
  if (std::int32_t r = Append(nullptr, 0); r != 0) return r;
  const std::string reason = set_->Commit();
  if (!reason.empty()) return Failed(reason);
  set_.reset();
  state_ = State::kCommitted;
  return 0;
}

void SetWriteFailureNotice(WriteFailureNotice notice) { g_writeFailureNotice = notice; }

}  // namespace shell
