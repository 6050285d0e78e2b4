// The one writer (POSIX descriptors, flock, rename).
#include "shell/safewrite.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

namespace shell {
namespace {

// --- The temporary files this process is writing ---------------------------
//
// Kept in fixed storage so that a signal handler can remove them: a slot's
// path is complete before the slot is marked used.

constexpr int kSlots = 64;
struct Slot {
  volatile std::sig_atomic_t used;
  char path[PATH_MAX];
};
Slot g_slots[kSlots];

int Register(const std::string& path) {
  if (path.size() >= PATH_MAX) return -1;
  for (int i = 0; i < kSlots; ++i) {
    if (g_slots[i].used == 0) {
      std::memcpy(g_slots[i].path, path.c_str(), path.size() + 1);
      std::atomic_signal_fence(std::memory_order_seq_cst);
      g_slots[i].used = 1;
      return i;
    }
  }
  return -1;
}

void Unregister(int slot) {
  if (slot >= 0) g_slots[slot].used = 0;
}

// --- Small helpers ----------------------------------------------------------

std::string Reason(int error) { return std::strerror(error); }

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

bool StartsWith(const std::string& text, const char* prefix) {
  return text.compare(0, std::strlen(prefix), prefix) == 0;
}

// Names of a descriptor the process already has (the shell's redirections):
// written through, never replaced.
bool IsDescriptorName(const std::string& path) {
  return path == "/dev/stdout" || path == "/dev/stderr" || StartsWith(path, "/dev/fd/") ||
         StartsWith(path, "/proc/self/fd/") || StartsWith(path, "/proc/thread-self/fd/");
}

bool WriteFully(int fd, const std::uint8_t* from, std::size_t n, int* error) {
  std::size_t done = 0;
  while (done < n) {
    const ssize_t put = ::write(fd, from + done, n - done);
    if (put < 0) {
      if (errno == EINTR) continue;
      *error = errno;
      return false;
    }
    if (put == 0) {
      *error = EIO;
      return false;
    }
    done += static_cast<std::size_t>(put);
  }
  return true;
}

// Takes the exclusive lock without waiting. False only when another open
// file holds it; a file system without flock support is used unlocked.
bool LockExclusive(int fd) {
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
    if (errno == EINTR) continue;
    return errno != EWOULDBLOCK;
  }
}

// "<folder>/.yvtmp-<pid>-<12 random letters and digits>".
std::string TemporaryName(const std::string& folder) {
  static constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  unsigned char random[12];
  std::size_t got = 0;
  while (got < sizeof random) {
    const ssize_t n = ::getrandom(random + got, sizeof random - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) std::abort();  // the kernel always has entropy once booted
    got += static_cast<std::size_t>(n);
  }
  std::string name = folder + "/" + kTemporaryPrefix + std::to_string(::getpid()) + "-";
  for (unsigned char c : random) name += kDigits[c % 36];
  return name;
}

// The kernel's protected_symlinks rule: in a sticky, world-writable folder a
// link is followed only by its owner, or when the folder's owner owns it.
bool MayFollow(const std::string& folder, const struct stat& link) {
  struct stat dir;
  if (::stat(folder.c_str(), &dir) != 0) return false;
  const bool shared = (dir.st_mode & S_ISVTX) != 0 && (dir.st_mode & S_IWOTH) != 0;
  return !shared || link.st_uid == ::geteuid() || link.st_uid == dir.st_uid;
}

bool (*g_stopRequested)() = nullptr;

// Which signals stop our programs.
void StopSignals(sigset_t* set) {
  sigemptyset(set);
  sigaddset(set, SIGINT);
  sigaddset(set, SIGTERM);
  sigaddset(set, SIGHUP);
}

// Whether a stop signal waits, blocked, that will act once unblocked.
bool StopSignalWaiting() {
  sigset_t pending;
  if (sigpending(&pending) != 0) return false;
  for (const int signo : {SIGINT, SIGTERM, SIGHUP}) {
    if (sigismember(&pending, signo) != 1) continue;
    struct sigaction current;
    if (sigaction(signo, nullptr, &current) == 0 && current.sa_handler != SIG_IGN) return true;
  }
  return false;
}

}  // namespace

// --- One output ---------------------------------------------------------------

struct OutputSet::Entry {
  std::string target;     // the name that receives the bytes (links resolved)
  std::string folder;     // target's folder
  std::string temporary;  // empty for a direct target
  int slot = -1;          // the temporary's registration
  int fd = -1;            // the temporary (locked), or the direct target
  int held = -1;          // the existing file, locked until it is replaced
  std::span<const std::uint8_t> bytes;  // a direct target's, written by Commit
  bool unflushed = false;  // appended to since the temporary was flushed

  Entry() = default;
  Entry(const Entry&) = delete;
  Entry& operator=(const Entry&) = delete;
  ~Entry() {
    if (slot >= 0) {
      ::unlink(temporary.c_str());
      Unregister(slot);
    }
    if (fd >= 0) ::close(fd);
    if (held >= 0) ::close(held);
  }
};

OutputSet::OutputSet() = default;
OutputSet::~OutputSet() { Discard(); }

void OutputSet::Discard() {
  entries_.clear();
  failed_ = true;
}

std::string OutputSet::Stage(const std::string& path, std::span<const std::uint8_t> bytes) {
  if (committed_) return kCommittedReason;
  if (failed_) return "an earlier file of the set failed";
  auto fail = [this](std::string reason) {
    Discard();
    return reason;
  };
  if (path.empty()) return fail("no file name");
  auto entry = std::make_unique<Entry>();

  // Follow the links one by one, applying the rule for shared folders.
  std::string current = path;
  bool direct = IsDescriptorName(path);
  bool exists = false;
  struct stat st {};
  for (int hop = 0; !direct; ++hop) {
    if (::lstat(current.c_str(), &st) != 0) {
      if (errno != ENOENT) return fail(Reason(errno));
      if (hop > 0) return fail("the symbolic link names no file");
      break;
    }
    if (!S_ISLNK(st.st_mode)) {
      exists = true;
      break;
    }
    if (hop == 40) return fail(Reason(ELOOP));
    std::string folder, name;
    SplitPath(current, &folder, &name);
    if (!MayFollow(folder, st)) {
      return fail("a symbolic link of another user in a shared folder is not followed");
    }
    char text[PATH_MAX];
    const ssize_t n = ::readlink(current.c_str(), text, sizeof text - 1);
    if (n < 0) return fail(Reason(errno));
    text[n] = '\0';
    current = text[0] == '/' ? std::string(text) : folder + "/" + text;
    if (IsDescriptorName(current)) direct = true;
  }

  if (direct || (exists && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode))) {
    // A device, FIFO or descriptor: its bytes go straight in at Commit. The
    // open does not wait for a FIFO's reader.
    const std::string& name = direct ? path : current;
    const int flags = O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK | (direct ? O_APPEND : 0);
    entry->fd = ::open(name.c_str(), flags);
    if (entry->fd < 0) {
      return fail(errno == ENXIO ? std::string("no one reads the FIFO") : Reason(errno));
    }
    const int mode = ::fcntl(entry->fd, F_GETFL);
    if (mode == -1 || ::fcntl(entry->fd, F_SETFL, mode & ~O_NONBLOCK) == -1) {
      return fail(Reason(errno));
    }
    entry->target = name;
    entry->bytes = bytes;
    entries_.push_back(std::move(entry));
    return "";
  }
  if (exists && S_ISDIR(st.st_mode)) return fail("is a folder");

  entry->target = current;
  std::string name;
  SplitPath(current, &entry->folder, &name);
  if (name.empty()) return fail("is a folder");

  bool replacing = false;
  if (exists) {
    // Read-only for everyone: root would pass the permission bits, but the
    // file must stay as it is for root too.
    if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) return fail("the file is read-only");
    entry->held = ::open(current.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (entry->held < 0) return fail(Reason(errno));
    struct stat opened;
    if (::fstat(entry->held, &opened) != 0) return fail(Reason(errno));
    if (opened.st_ino != st.st_ino || opened.st_dev != st.st_dev || !S_ISREG(opened.st_mode)) {
      return fail("the file changed while it was opened");
    }
    if (!LockExclusive(entry->held)) return fail("the file is in use by another of our programs");
    replacing = true;
  }

  RemoveStaleTemporaries(entry->folder);

  for (int attempt = 0; entry->fd < 0; ++attempt) {
    entry->temporary = TemporaryName(entry->folder);
    entry->slot = Register(entry->temporary);
    if (entry->slot < 0) return fail("too many files at once, or a path too long");
    entry->fd = ::open(entry->temporary.c_str(),
                       O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY,
                       replacing ? 0600 : 0666);
    if (entry->fd >= 0) break;
    const int error = errno;
    Unregister(entry->slot);
    entry->slot = -1;
    if (error != EEXIST || attempt == 10) return fail(Reason(error));
  }
  (void)::flock(entry->fd, LOCK_EX | LOCK_NB);  // ours alone: it is new

  if (replacing) {
    // Owner first (only a privileged process may give the file away), then
    // the mode, since a change of owner may clear set-id bits.
    (void)!::fchown(entry->fd, st.st_uid, st.st_gid);
    if (::fchmod(entry->fd, st.st_mode & 07777) != 0) return fail(Reason(errno));
  }
  int error = 0;
  if (!WriteFully(entry->fd, bytes.data(), bytes.size(), &error)) return fail(Reason(error));
  if (::fsync(entry->fd) != 0) return fail(Reason(errno));
  entries_.push_back(std::move(entry));
  return "";
}

std::string OutputSet::Append(std::span<const std::uint8_t> bytes) {
  return AppendTo(entries_.empty() ? 0 : entries_.size() - 1, bytes);
}

std::string OutputSet::AppendTo(std::size_t file, std::span<const std::uint8_t> bytes) {
  if (committed_) return kCommittedReason;
  if (failed_ || file >= entries_.size()) return "nothing staged to add to";
  Entry& e = *entries_[file];
  int error = 0;
  // A direct target takes its staged bytes first, so that they stay first.
  if (e.temporary.empty() && !e.bytes.empty()) {
    if (!WriteFully(e.fd, e.bytes.data(), e.bytes.size(), &error)) {
      Discard();
      return Reason(error);
    }
    e.bytes = {};
  }
  if (!WriteFully(e.fd, bytes.data(), bytes.size(), &error)) {
    Discard();
    return Reason(error);
  }
  e.unflushed = !e.temporary.empty();
  return "";
}

std::string OutputSet::Commit() {
  if (committed_) return kCommittedReason;
  if (failed_) return "nothing to write";
  for (const auto& e : entries_) {
    if (!e->temporary.empty()) {
      // What Append added reaches the disk before the name does.
      if (e->unflushed && ::fsync(e->fd) != 0) {
        const std::string reason = Reason(errno);
        Discard();
        return reason;
      }
      continue;
    }
    int error = 0;
    if (!WriteFully(e->fd, e->bytes.data(), e->bytes.size(), &error)) {
      Discard();
      return Reason(error);
    }
  }

  sigset_t stops, saved;
  StopSignals(&stops);
  pthread_sigmask(SIG_BLOCK, &stops, &saved);
  std::string reason;
  if (StopSignalWaiting() || (g_stopRequested != nullptr && g_stopRequested())) {
    reason = kStoppedReason;
  } else {
    for (const auto& e : entries_) {
      if (e->temporary.empty()) continue;
      if (::rename(e->temporary.c_str(), e->target.c_str()) != 0) {
        reason = Reason(errno);
        break;
      }
      Unregister(e->slot);
      e->slot = -1;
    }
  }
  if (!reason.empty()) Discard();  // the rest, still temporary, goes
  pthread_sigmask(SIG_SETMASK, &saved, nullptr);
  if (!reason.empty()) return reason;

  // Make the new names durable; the contents already are.
  std::vector<std::string> flushed;
  for (const auto& e : entries_) {
    if (e->folder.empty() ||
        std::find(flushed.begin(), flushed.end(), e->folder) != flushed.end()) {
      continue;
    }
    flushed.push_back(e->folder);
    const int dir = ::open(e->folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
      ::fsync(dir);
      ::close(dir);
    }
  }
  entries_.clear();
  failed_ = true;  // used up
  committed_ = true;
  return "";
}

void SetStopRequestCheck(bool (*stopRequested)()) { g_stopRequested = stopRequested; }

std::string WriteWholeFile(const std::string& path, std::span<const std::uint8_t> bytes) {
  OutputSet set;
  if (std::string reason = set.Stage(path, bytes); !reason.empty()) return reason;
  return set.Commit();
}

bool SameFile(const std::string& a, const std::string& b) {
  struct stat sa, sb;
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

int RemoveStaleTemporaries(const std::string& folder) {
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return 0;
  const int dirFd = ::dirfd(dir);
  const std::size_t prefixLength = std::strlen(kTemporaryPrefix);
  int removed = 0;
  while (const dirent* e = ::readdir(dir)) {
    const char* name = e->d_name;
    if (std::strncmp(name, kTemporaryPrefix, prefixLength) != 0) continue;
    char* end = nullptr;
    const long pid = std::strtol(name + prefixLength, &end, 10);
    if (end == name + prefixLength || *end != '-' || pid <= 0) continue;
    const int fd = ::openat(dirFd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) continue;
    struct stat st, now;
    // Ours, its lock free, its writer gone: left by a killed writer. (The
    // lock alone would do, but a writer holds it only from just after the
    // file's creation.)
    const bool stale = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
                       ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
                       ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
    if (stale && ::fstatat(dirFd, name, &now, AT_SYMLINK_NOFOLLOW) == 0 &&
        now.st_ino == st.st_ino && now.st_dev == st.st_dev && ::unlinkat(dirFd, name, 0) == 0) {
      ++removed;
    }
    ::close(fd);
  }
  ::closedir(dir);
  return removed;
}

void RemoveOwnTemporaries() noexcept {
  for (Slot& slot : g_slots) {
    if (slot.used != 0) ::unlink(slot.path);
  }
}

}  // namespace shell
