// The one way every program of ours writes a file: the bytes go to a fresh
// temporary file beside the target and take its place only when complete and
// on the disk, so a failed, stopped or killed writer never damages an earlier
// file.
//
//   OutputSet outputs;                        // several files, all or none
//   if (auto why = outputs.Stage(path, bytes); !why.empty()) ...fail...
//   if (auto why = outputs.Commit(); !why.empty()) ...fail...
//
// or WriteWholeFile(path, bytes) for one file. Reasons are short English
// texts for the helpers' messages ("cannot write out.vgm: <reason>").
//
// The rules:
// - The temporary file is "<folder>/.yvtmp-<pid>-<random>", created with
//   O_CREAT|O_EXCL|O_NOFOLLOW (a planted file or link makes the name taken,
//   never followed), locked (flock) while its writer lives, flushed (fsync)
//   before the rename, and the folder is flushed after it. Before writing
//   into a folder, temporaries there whose lock is free and whose writer is
//   gone are removed: those of a killed writer.
// - A new file gets the mode of a normal create (0666 less the umask); a
//   replaced file keeps its mode (and owner, where the process may set it).
// - A target that exists and is not a regular file (a device, a FIFO), and
//   any path under /dev/ or /proc/ (/dev/stdout), is written directly, never
//   replaced. A FIFO without a reader is refused rather than waited for.
// - Refused: a folder, a regular file no one may write (no write permission
//   bit), a file another of our processes holds (flock), a link that names
//   nothing, and a symbolic link owned by someone else in a sticky,
//   world-writable folder (/tmp) unless the folder's owner owns it: the
//   kernel's protected_symlinks rule, applied whatever the system's setting.
//   Other links are followed: the file they name is replaced.
// - SIGINT, SIGTERM and SIGHUP are blocked around the final renames. A stop
//   signal already waiting then cancels the commit (nothing is replaced,
//   kStoppedReason) and is delivered when Commit returns; so does a stop
//   request a program's handler has noted (SetStopRequestCheck).
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace shell {

// Every temporary file of ours starts with this name.
inline constexpr const char* kTemporaryPrefix = ".yvtmp-";

class OutputSet {
 public:
  OutputSet();
  ~OutputSet();  // removes whatever was staged and not committed
  OutputSet(const OutputSet&) = delete;
  OutputSet& operator=(const OutputSet&) = delete;

  // Writes bytes to a temporary file beside path (or opens a device or FIFO
  // target, whose bytes are written by Commit). bytes must stay valid until
  // Commit. "" when staged, else the reason; the set is then unusable, and
  // its destruction removes what was staged.
  std::string Stage(const std::string& path, std::span<const std::uint8_t> bytes);

  // Adds bytes to the end of the file staged last, at once (for a file made
  // a piece at a time, too long to hold: a direct target then receives its
  // staged bytes and these now, not at Commit). "" when written, else the
  // reason; the set is then unusable, as after a failed Stage.
  std::string Append(std::span<const std::uint8_t> bytes);
  // The same for the file staged `file`-th (0: the first), for files made
  // side by side (two levels of one rendering).
  std::string AppendTo(std::size_t file, std::span<const std::uint8_t> bytes);

  // Writes the direct targets, then puts every staged file in place. "" when
  // all are in place, else the reason (nothing replaced, unless a rename
  // itself failed half-way, which a folder that took the temporary file does
  // not do). The set is then used up (kCommittedReason after).
  std::string Commit();

 private:
  struct Entry;
  void Discard();
  std::vector<std::unique_ptr<Entry>> entries_;
  bool failed_ = false;
  bool committed_ = false;
};

// Commit's reason when a stop came before the renames.
inline constexpr const char* kStoppedReason = "stopped";

// The reason of a Stage, Append or Commit after a Commit that put the files
// in place: a set is used up by it, and nothing more is written.
inline constexpr const char* kCommittedReason = "already committed: nothing more is written to it";

// For a program whose stop signals only note a request (the command lines of
// korvel and bastrel): Commit asks stopRequested, with the signals blocked,
// before it renames anything. Null (the default) for none.
void SetStopRequestCheck(bool (*stopRequested)());

// One file: Stage and Commit.
std::string WriteWholeFile(const std::string& path, std::span<const std::uint8_t> bytes);

// Whether the two paths name one existing file (device and inode, links
// followed).
bool SameFile(const std::string& a, const std::string& b);

// Removes the temporary files in folder whose writer is gone (lock free,
// process gone) and that belong to this user. Returns how many.
int RemoveStaleTemporaries(const std::string& folder);

// For a signal handler about to end the process: removes the temporary
// files this process is writing. Async-signal-safe.
void RemoveOwnTemporaries() noexcept;

}  // namespace shell
