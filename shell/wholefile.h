// Reading files whole or a piece at a time, writing them whole, and memory
// blocks released together at the end of a run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace shell {

class OutputSet;

// The two programs word the not-found message differently.
enum class NotFoundStyle {
  kPathPrefixed,  // korvel: path + "ファイルが見つかりません : file not found"
  kPlain,         // bastrel: "ファイルが見つかりません"
};
// Chooses the wording for this process; kPathPrefixed until set.
void SetNotFoundStyle(NotFoundStyle style);

// The record of blocks obtained during a run. Entries 0 .. g_trackedCount-1
// are in use, in request order; a failed request leaves a null entry.
inline constexpr std::int32_t kTrackedCapacity = 256;
extern void* g_trackedAllocs[kTrackedCapacity];
extern std::int32_t g_trackedCount;

// n != 0: a new block of n bytes (contents undefined), recorded; null on failure
// (recorded too). n == 0: gives back every recorded block, last first; null.
// A negative n fails like a refused request. With the record full, a request
// is refused with null and not recorded.
void* AllocTracked(std::int32_t n);

// Reads the whole file into a tracked block followed by zeroTail zero bytes.
// Returns "" on success or the message for the user. Outputs that a failure
// leaves unset keep the caller's values.
//
// The file is held with an exclusive advisory lock (flock) while it is read,
// so two of our processes never use one file at once; a file held by another
// gives "ファイルをオープンできません" (after the wait set by SetHeldFileWait),
// as do a missing folder, a directory or
// other non-regular file (a FIFO is refused without waiting for a writer), no
// permission and a refused name. A file whose length plus zeroTail does not
// fit a signed 32-bit count (2 GiB, less the tail) is refused with
// kTooLargeMessage. An empty file with zeroTail 0 needs no memory: it loads
// as nothing (*buffer null, *length 0, message ""), so that the caller's
// size check tells what is wrong with it; earlier blocks stay recorded.
std::string LoadWholeFile(const std::string& path, std::int32_t zeroTail,
                          std::uint8_t** buffer, std::int32_t* length);

// Reads the file a piece at a time without keeping it, for a caller that
// processes it as it comes in (the tone table, prepared as it is read):
// consume(piece, offset, count, length) for each piece of kLoadPiece bytes
// (the last one shorter) in order, into one piece's room used again each
// time. The file is opened, held and refused as by LoadWholeFile, with the
// same messages, and *length set once it is sized; a read error or a file
// that shrinks stops the pieces with the read error's message, and a stop
// request (the stopRequested of SetHeldFileWait) with kStoppedMessage.
inline constexpr std::int32_t kLoadPiece = 1 << 20;
using PieceConsumer =
    std::function<void(const std::uint8_t* piece, std::int32_t offset, std::int32_t count, std::int32_t length)>;
std::string ReadFileInPieces(const std::string& path, std::int32_t* length, const PieceConsumer& consume);

// A file held open for reads at any place while a run goes: an input too
// long to hold whole (the converter's WAV and pitch track), read a stretch
// at a time. Opened, held and refused as by LoadWholeFile, with the same
// messages (the length plus zeroTail must fit a signed 32-bit count, as the
// whole load's tail must); the lock is held until it is destroyed.
class HeldFile {
 public:
  HeldFile() = default;
  ~HeldFile();
  HeldFile(const HeldFile&) = delete;
  HeldFile& operator=(const HeldFile&) = delete;

  // "" with *length set, or the message.
  std::string Open(const std::string& path, std::int32_t zeroTail, std::int32_t* length);
  // count bytes from offset into `into`; what lies at or beyond the length
  // the file was opened with reads as 0 (the whole load's zero tail, and
  // more). "" or kReadErrorMessage: a read error, or a file that shrank.
  std::string ReadAt(std::int64_t offset, std::uint8_t* into, std::int64_t count) const;
  // Lets the file go (as destruction does).
  void Close();

 private:
  int fd_ = -1;
  std::int64_t length_ = 0;
};

// A read given up for a stop request; the caller acts on the stop.
inline constexpr const char* kStoppedMessage = "中止しました";

// A block that could not be had.
inline constexpr const char* kNoMemoryMessage = "メモリを確保できませんでした";

// A read that failed or came up short.
inline constexpr const char* kReadErrorMessage = "読込エラー";

// The refusal of a file whose length does not fit a signed 32-bit count.
inline constexpr const char* kTooLargeMessage = "ファイルが大きすぎます（2GB以上は扱えません）";

// How LoadWholeFile treats a file that another of our processes holds (it
// holds one only while loading or writing it): with a wait of 0, the
// default and the dialogs' behaviour, it is refused at once; otherwise the
// load calls notice(path) once and tries again until it gets the file. It
// gives up only when one holder keeps the file for `milliseconds`: the time
// counts afresh whenever the holder changes, so a batch of processes taking
// their turns with one table never fails for it, however many they are.
// stopRequested (null for none) ends the wait at once, the file refused, and
// a read in pieces between two pieces; the caller then acts on the stop.
using HeldFileNotice = void (*)(const std::string& path, std::int32_t milliseconds);
void SetHeldFileWait(std::int32_t milliseconds, HeldFileNotice notice,
                     bool (*stopRequested)() = nullptr);

// The process that holds the lock on the open file fd as the system lists
// it (/proc/locks), 0 when none is listed or the list cannot be read.
std::int64_t LockHolder(int fd);

// Writes n bytes to path through the one writer (shell/safewrite.h): path is
// replaced only once all bytes are on disk, and a device or FIFO is written
// directly. 0 when written, 1 on any failure (an earlier file is then left
// intact): a missing or unwritable folder, a read-only file, a folder, a file
// another of our processes holds, a FIFO no one reads, a link another user
// planted in a shared folder, or a failed write (a full disk, a file size
// limit). A symbolic link is otherwise followed: the file it names is
// replaced.
//
// On the command line a stop request (Ctrl-C, SIGTERM, SIGHUP) that comes
// while the bytes are written also leaves the earlier file as it was: the
// result is then kSaveStopped, and the run ends as a stopped run.
std::int32_t SaveWholeFile(const void* buffer, std::int32_t n, const std::string& path);
inline constexpr std::int32_t kSaveStopped = 2;

// SaveWholeFile's bytes given a piece at a time, for an output too long to
// hold: the pieces go to the one writer's temporary file as they come, and
// Commit puts it in place; destroyed before Commit, nothing is replaced.
// The same results as SaveWholeFile: 0, 1 (told through the write failure
// notice) or, from Commit, kSaveStopped. After a failure it stays failed.
// Used up by Commit (whatever its result): a later Append or Commit changes
// nothing on disk and gives 1, told as kCommittedReason after a Commit that
// put the file in place (after a failed one, as after any failure, untold).
class StreamedSave {
 public:
  explicit StreamedSave(std::string path);
  ~StreamedSave();
  StreamedSave(const StreamedSave&) = delete;
  StreamedSave& operator=(const StreamedSave&) = delete;

  // The first call stages the file (so an unwritable target fails here).
  std::int32_t Append(const void* bytes, std::size_t n);
  // Every byte appended, or none (an empty file).
  std::int32_t Commit();

 private:
  std::int32_t Failed(const std::string& reason);
  enum class State { kNothingYet, kStaged, kFailed, kCommitted };
  std::string path_;
  std::unique_ptr<OutputSet> set_;
  State state_ = State::kNothingYet;
};

// Told why a save failed (path, and the system's reason: "No space left on
// device"), for a face that can say more than the runs' one message: the
// command lines print it on standard error. Null (the default) for none.
using WriteFailureNotice = void (*)(const std::string& path, const std::string& reason);
void SetWriteFailureNotice(WriteFailureNotice notice);

}  // namespace shell
