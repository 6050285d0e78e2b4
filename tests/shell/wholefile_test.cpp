// Whole-file services: the record of blocks, every load message, the zero
// tail, the lock, and saves that fail without harming the earlier file.
#include "shell/wholefile.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "filetesting.h"
#include "shell/safewrite.h"
#include "shell/wholefile_testing.h"

namespace {

using filetesting::InChild;
using filetesting::ReadFile;
using filetesting::ScratchFolder;
using filetesting::WriteFile;

using shell::AllocTracked;
using shell::g_trackedAllocs;
using shell::g_trackedCount;
using shell::LoadWholeFile;
using shell::SaveWholeFile;

const std::string kNotFoundKorvel = "ファイルが見つかりません : file not found";
const std::string kNotFoundBastrel = "ファイルが見つかりません";
const std::string kCannotOpen = "ファイルをオープンできません";
const std::string kNoMemory = "メモリを確保できませんでした";
const std::string kReadError = "読込エラー";
const std::string kTooLarge = "ファイルが大きすぎます（2GB以上は扱えません）";

// Caller's values that a failure must leave alone.
std::uint8_t* const kUntouchedBuffer = reinterpret_cast<std::uint8_t*>(0x1234);
constexpr std::int32_t kUntouchedLength = -77;

mode_t FileMode(const std::string& path) {
  struct stat st;
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

// Runs fn as an unprivileged user: as root in a child that has given up root
// (root passes every permission bit), otherwise in a child as ourselves.
// kCannotDropRoot when root may not change its identity here.
constexpr int kCannotDropRoot = 99;
int AsUnprivileged(const std::function<int()>& fn) {
  return InChild([&] {
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) {
      return kCannotDropRoot;
    }
    return fn();
  });
}

class WholeFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(scratch_.Made());
    shell::SetNotFoundStyle(shell::NotFoundStyle::kPathPrefixed);
    AllocTracked(0);
  }
  void TearDown() override {
    shell::testing::SetAfterSizingHook(nullptr);
    shell::SetNotFoundStyle(shell::NotFoundStyle::kPathPrefixed);
    AllocTracked(0);
  }
  std::string Path(const std::string& name) const { return scratch_.Path(name); }
  std::vector<std::string> Listing() const { return scratch_.Listing(); }

  ScratchFolder scratch_{"yv_wholefile"};
};

// --- AllocTracked --------------------------------------------------------

TEST_F(WholeFileTest, ReleasingAnEmptyRecordChangesNothing) {
  EXPECT_EQ(AllocTracked(0), nullptr);
  EXPECT_EQ(g_trackedCount, 0);
  EXPECT_EQ(AllocTracked(0), nullptr);
  EXPECT_EQ(g_trackedCount, 0);
}

TEST_F(WholeFileTest, RecordsBlocksInOrderFailedRequestsIncluded) {
  void* a = AllocTracked(16);
  void* refused = AllocTracked(-5);  // not a valid byte count: fails
  void* b = AllocTracked(1);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(refused, nullptr);
  ASSERT_EQ(g_trackedCount, 3);
  EXPECT_EQ(g_trackedAllocs[0], a);
  EXPECT_EQ(g_trackedAllocs[1], nullptr);
  EXPECT_EQ(g_trackedAllocs[2], b);
  std::memset(a, 0x5a, 16);  // the blocks are usable memory of their size
  std::memset(b, 0x5a, 1);

  EXPECT_EQ(AllocTracked(0), nullptr);
  EXPECT_EQ(g_trackedCount, 0);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(g_trackedAllocs[i], nullptr) << i;
}

TEST_F(WholeFileTest, AFullRecordRefusesWithoutOverflowing) {
  for (int i = 0; i < shell::kTrackedCapacity; ++i) ASSERT_NE(AllocTracked(8), nullptr) << i;
  EXPECT_EQ(g_trackedCount, shell::kTrackedCapacity);
  EXPECT_EQ(AllocTracked(8), nullptr);
  EXPECT_EQ(g_trackedCount, shell::kTrackedCapacity);
  AllocTracked(0);
  EXPECT_EQ(g_trackedCount, 0);
}

// --- LoadWholeFile: the open failures ------------------------------------

TEST_F(WholeFileTest, OpenFailuresGiveTheirMessageAndLeaveTheOutputsAlone) {
  ::mkdir(Path("folder").c_str(), 0755);
  WriteFile(Path("plain.txt"), "x");
  ASSERT_EQ(::mkfifo(Path("pipe").c_str(), 0644), 0);
  WriteFile(Path("held.dat"), "held");
  const int holder = ::open(Path("held.dat").c_str(), O_RDONLY);
  ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);

  struct Case {
    std::string path;
    std::string korvel;  // expected message in each program's wording
    std::string bastrel;
  };
  const std::string missing = Path("missing.dat");
  const std::vector<Case> cases = {
      {missing, missing + kNotFoundKorvel, kNotFoundBastrel},
      {"missing-in-current-folder.dat", "missing-in-current-folder.dat" + kNotFoundKorvel,
       kNotFoundBastrel},
      {Path("no-such-folder/a.dat"), kCannotOpen, kCannotOpen},
      {Path("plain.txt/a.dat"), kCannotOpen, kCannotOpen},  // a file as a folder
      {Path("folder"), kCannotOpen, kCannotOpen},
      {Path("missing-folder/"), kCannotOpen, kCannotOpen},
      {Path("pipe"), kCannotOpen, kCannotOpen},  // must not wait for a writer
      {Path(std::string(300, 'n')), kCannotOpen, kCannotOpen},  // name too long
      {"", kCannotOpen, kCannotOpen},
      {Path("held.dat"), kCannotOpen, kCannotOpen},  // another holder's lock
  };
  for (const auto style : {shell::NotFoundStyle::kPathPrefixed, shell::NotFoundStyle::kPlain}) {
    shell::SetNotFoundStyle(style);
    for (const Case& c : cases) {
      std::uint8_t* buffer = kUntouchedBuffer;
      std::int32_t length = kUntouchedLength;
      const std::string expected =
          style == shell::NotFoundStyle::kPathPrefixed ? c.korvel : c.bastrel;
      EXPECT_EQ(LoadWholeFile(c.path, 4096, &buffer, &length), expected) << c.path;
      EXPECT_EQ(buffer, kUntouchedBuffer) << c.path;
      EXPECT_EQ(length, kUntouchedLength) << c.path;
      // Read in pieces, the same refusals, and no piece.
      int pieces = 0;
      EXPECT_EQ(shell::ReadFileInPieces(c.path, &length, [&](auto...) { ++pieces; }), expected) << c.path;
      EXPECT_EQ(pieces, 0) << c.path;
      EXPECT_EQ(length, kUntouchedLength) << c.path;
    }
  }
  EXPECT_EQ(g_trackedCount, 0);
  ::close(holder);  // once the holder lets go, the file loads
  std::uint8_t* buffer = nullptr;
  std::int32_t length = 0;
  EXPECT_EQ(LoadWholeFile(Path("held.dat"), 0, &buffer, &length), "");
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), length), "held");
}

TEST_F(WholeFileTest, AFileWithoutReadPermissionCannotBeOpened) {
  WriteFile(Path("secret.dat"), "secret");
  ASSERT_EQ(::chmod(Path("secret.dat").c_str(), 0), 0);
  const std::string path = Path("secret.dat");
  const int result = AsUnprivileged([&] {
    std::uint8_t* buffer = kUntouchedBuffer;
    std::int32_t length = kUntouchedLength;
    const std::string message = LoadWholeFile(path, 0, &buffer, &length);
    if (message != kCannotOpen) return 1;
    return buffer == kUntouchedBuffer && length == kUntouchedLength ? 0 : 2;
  });
  if (result == kCannotDropRoot) GTEST_SKIP() << "root cannot take another identity here";
  EXPECT_EQ(result, 0);
}

TEST_F(WholeFileTest, TheLockIsHeldOnlyWhileLoading) {
  WriteFile(Path("a.dat"), "abc");
  std::uint8_t* buffer = nullptr;
  std::int32_t length = 0;
  ASSERT_EQ(LoadWholeFile(Path("a.dat"), 0, &buffer, &length), "");
  // Nothing holds the file any more: another holder can take it at once.
  const int other = ::open(Path("a.dat").c_str(), O_RDONLY);
  EXPECT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
  ::close(other);
}

std::vector<std::string> g_waitNotices;
std::atomic<bool> g_waitNoticeGiven{false};

void RecordWaitNotice(const std::string& path, std::int32_t milliseconds) {
  g_waitNotices.push_back(path + " " + std::to_string(milliseconds));
  g_waitNoticeGiven = true;
}

TEST_F(WholeFileTest, AHeldFileIsWaitedForOnlyWhenAWaitIsSet) {
  WriteFile(Path("held.dat"), "held");
  struct Case {
    std::int32_t waitMs;
    bool letGo;  // whether the holder lets go once the load has begun to wait
    std::string message;
    int notices;
  };
  // The holder lets go only after the notice, that is while the load waits,
  // and the wait is long enough that no scheduling delay can outlast it: the
  // case shows that a let-go file is loaded, not how fast.
  const Case cases[] = {
      {0, true, kCannotOpen, 0},    // no wait (the dialogs): refused at once
      {60000, true, "", 1},         // let go within the wait: loads
      {300, false, kCannotOpen, 1}, // held past the wait: refused after it
  };
  for (const Case& c : cases) {
    g_waitNotices.clear();
    g_waitNoticeGiven = false;
    shell::SetHeldFileWait(c.waitMs, RecordWaitNotice);
    const int holder = ::open(Path("held.dat").c_str(), O_RDONLY);
    ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);
    std::uint8_t* buffer = kUntouchedBuffer;
    std::int32_t length = kUntouchedLength;
    std::string message;
    if (c.letGo) {
      std::atomic<bool> loaded{false};
      std::thread release([&] {
        while (!g_waitNoticeGiven && !loaded) ::usleep(1000);
        ::close(holder);
      });
      message = LoadWholeFile(Path("held.dat"), 0, &buffer, &length);
      loaded = true;
      release.join();
    } else {
      const auto start = std::chrono::steady_clock::now();
      message = LoadWholeFile(Path("held.dat"), 0, &buffer, &length);
      const auto waited = std::chrono::steady_clock::now() - start;
      EXPECT_GE(waited, std::chrono::milliseconds(c.waitMs)) << c.waitMs;
      ::close(holder);
    }
    EXPECT_EQ(message, c.message) << c.waitMs;
    if (c.message.empty()) {
      EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), length), "held");
    } else {
      EXPECT_EQ(buffer, kUntouchedBuffer);
    }
    ASSERT_EQ(g_waitNotices.size(), static_cast<std::size_t>(c.notices)) << c.waitMs;
    if (c.notices) {
      EXPECT_EQ(g_waitNotices[0], Path("held.dat") + " " + std::to_string(c.waitMs));
    }
  }
  shell::SetHeldFileWait(0, nullptr);
}

// The wait for a held file on a scripted clock: each pause between two
// tries passes one second, and the script says who holds the file when, and
// when it is let go or a stop is requested.
struct WaitScript {
  std::vector<std::pair<std::int64_t, std::int64_t>> holders;  // (from ms, holder)
  std::int64_t releaseAt = -1;                                 // -1: never
  std::int64_t stopAt = -1;                                    // -1: never
  int holderFd = -1;
  std::int64_t now = 0;
};
WaitScript* g_script = nullptr;

std::int64_t ScriptNow() { return g_script->now; }
std::int64_t ScriptHolder(int) {
  std::int64_t holder = 0;
  for (const auto& [from, who] : g_script->holders) {
    if (from <= g_script->now) holder = who;
  }
  return holder;
}
void ScriptPause(long) {
  g_script->now += 1000;
  if (g_script->releaseAt >= 0 && g_script->now >= g_script->releaseAt && g_script->holderFd >= 0) {
    ::close(g_script->holderFd);
    g_script->holderFd = -1;
  }
}
bool ScriptStop() { return g_script->stopAt >= 0 && g_script->now >= g_script->stopAt; }

TEST_F(WholeFileTest, TheWaitGivesUpOnlyWhenOneHolderKeepsTheFilePastTheBound) {
  WriteFile(Path("table.dat"), "table");
  const shell::testing::HeldFileWaitHooks hooks{&ScriptNow, &ScriptHolder, &ScriptPause};
  shell::testing::SetHeldFileWaitHooks(&hooks);
  struct Case {
    const char* what;
    std::vector<std::pair<std::int64_t, std::int64_t>> holders;
    std::int64_t releaseAt, stopAt;
    std::string message;
    std::int64_t endsAt;  // the scripted time at which the load returns
  };
  const std::vector<Case> cases = {
      {"holders taking turns for 20 s, each for 3 s",
       {{0, 11}, {3000, 12}, {6000, 13}, {9000, 14}, {12000, 15}, {15000, 16}, {18000, 17}}, 20000, -1,
       "", 20000},
      {"one holder past the bound", {{0, 11}}, -1, -1, kCannotOpen, 5000},
      {"turns, then one holder keeps it", {{0, 11}, {3000, 12}}, -1, -1, kCannotOpen, 8000},
      {"a holder the system does not list", {{0, 0}}, -1, -1, kCannotOpen, 5000},
      {"let go within the bound", {{0, 11}}, 4000, -1, "", 4000},
      {"a stop request while waiting", {{0, 11}, {3000, 12}}, -1, 2000, kCannotOpen, 2000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WaitScript script;
    script.holders = c.holders;
    script.releaseAt = c.releaseAt;
    script.stopAt = c.stopAt;
    g_script = &script;
    g_waitNotices.clear();
    shell::SetHeldFileWait(5000, RecordWaitNotice, &ScriptStop);
    script.holderFd = ::open(Path("table.dat").c_str(), O_RDONLY);
    ASSERT_EQ(::flock(script.holderFd, LOCK_EX | LOCK_NB), 0);
    std::uint8_t* buffer = kUntouchedBuffer;
    std::int32_t length = kUntouchedLength;
    EXPECT_EQ(LoadWholeFile(Path("table.dat"), 0, &buffer, &length), c.message);
    EXPECT_EQ(script.now, c.endsAt);
    EXPECT_EQ(g_waitNotices.size(), 1u);
    if (c.message.empty()) {
      EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), length), "table");
    }
    if (script.holderFd >= 0) ::close(script.holderFd);
    AllocTracked(0);
  }
  shell::testing::SetHeldFileWaitHooks(nullptr);
  shell::SetHeldFileWait(0, nullptr);
  g_script = nullptr;
}

// The holder the wait watches is the process the system lists for the lock.
TEST_F(WholeFileTest, TheLockHolderIsTheProcessHoldingTheFile) {
  WriteFile(Path("held.dat"), "held");
  const int fd = ::open(Path("held.dat").c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(shell::LockHolder(fd), 0);  // nobody
  int ready[2], done[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(done), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    const int own = ::open(Path("held.dat").c_str(), O_RDONLY);
    const char ok = ::flock(own, LOCK_EX) == 0 ? 'y' : 'n';
    (void)!::write(ready[1], &ok, 1);
    char c;
    (void)!::read(done[0], &c, 1);
    ::_exit(0);
  }
  char ok = 0;
  ASSERT_EQ(::read(ready[0], &ok, 1), 1);
  EXPECT_EQ(ok, 'y');
  EXPECT_EQ(shell::LockHolder(fd), child);
  (void)!::write(done[1], "x", 1);
  ::waitpid(child, nullptr, 0);
  EXPECT_EQ(shell::LockHolder(fd), 0);
  ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
  EXPECT_EQ(shell::LockHolder(fd), ::getpid());
  for (int p : {fd, ready[0], ready[1], done[0], done[1]}) ::close(p);
}

// --- LoadWholeFile: sizes, the zero tail and short reads ------------------

TEST_F(WholeFileTest, LoadsTheBytesFollowedByAZeroTail) {
  std::string contents;
  for (int i = 0; i < 5000; ++i) contents.push_back(static_cast<char>(i * 7 + 1));
  WriteFile(Path("a.wav"), contents);
  for (const std::int32_t tail : {0, 1, 4096}) {
    std::uint8_t* buffer = nullptr;
    std::int32_t length = 0;
    ASSERT_EQ(LoadWholeFile(Path("a.wav"), tail, &buffer, &length), "") << tail;
    ASSERT_EQ(length, 5000);
    EXPECT_EQ(std::memcmp(buffer, contents.data(), contents.size()), 0);
    for (int i = 0; i < tail; ++i) ASSERT_EQ(buffer[length + i], 0) << tail << " " << i;
    EXPECT_EQ(g_trackedAllocs[g_trackedCount - 1], buffer);
  }
  EXPECT_EQ(g_trackedCount, 3);
}

TEST_F(WholeFileTest, AnEmptyFileGivesOnlyTheTail) {
  WriteFile(Path("empty.dat"), "");
  std::uint8_t* buffer = nullptr;
  std::int32_t length = kUntouchedLength;
  ASSERT_EQ(LoadWholeFile(Path("empty.dat"), 4096, &buffer, &length), "");
  EXPECT_EQ(length, 0);
  ASSERT_NE(buffer, nullptr);
  for (int i = 0; i < 4096; ++i) ASSERT_EQ(buffer[i], 0) << i;
  EXPECT_EQ(g_trackedCount, 1);
}

// Not "no memory": nothing was asked for. The caller's size check says what
// is wrong with an empty table or recording.
TEST_F(WholeFileTest, AnEmptyFileWithoutTailLoadsAsNothing) {
  void* earlier = AllocTracked(32);
  WriteFile(Path("empty.dat"), "");
  std::uint8_t* buffer = kUntouchedBuffer;
  std::int32_t length = kUntouchedLength;
  EXPECT_EQ(LoadWholeFile(Path("empty.dat"), 0, &buffer, &length), "");
  EXPECT_EQ(buffer, nullptr);
  EXPECT_EQ(length, 0);
  // Asking for 0 bytes is not a release: the earlier block stays recorded.
  ASSERT_EQ(g_trackedCount, 1);
  EXPECT_EQ(g_trackedAllocs[0], earlier);
}

// Sparse files: the length is what counts, no disk space is used.
void MakeSparse(const std::string& path, off_t size) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::ftruncate(fd, size), 0);
  ::close(fd);
}

// Files of 2 GiB or more, and files that fit a 32-bit length only without
// their zero tail, are too large: not a lack of memory, and nothing is asked for.
TEST_F(WholeFileTest, FilesWhoseLengthPlusTailPassA32BitCountAreTooLarge) {
  for (const off_t size : {(off_t{1} << 31) - 4096, (off_t{1} << 31) - 1, off_t{1} << 31, (off_t{1} << 32) + 10}) {
    MakeSparse(Path("huge.wav"), size);
    std::uint8_t* buffer = kUntouchedBuffer;
    std::int32_t length = kUntouchedLength;
    EXPECT_EQ(LoadWholeFile(Path("huge.wav"), 4096, &buffer, &length), kTooLarge) << size;
    EXPECT_EQ(buffer, kUntouchedBuffer);
    EXPECT_EQ(length, kUntouchedLength);
    EXPECT_EQ(g_trackedCount, 0);
  }
}

TEST_F(WholeFileTest, AFileThatShrinksBeforeTheReadGivesAReadError) {
  WriteFile(Path("shrinks.dat"), std::string(1000, 'a'));
  // The loader's descriptor is read-only: shrink the file through its path.
  static std::string path;
  path = Path("shrinks.dat");
  shell::testing::SetAfterSizingHook([](int) { ASSERT_EQ(::truncate(path.c_str(), 300), 0); });
  std::uint8_t* buffer = nullptr;
  std::int32_t length = 0;
  EXPECT_EQ(LoadWholeFile(path, 4096, &buffer, &length), kReadError);
  EXPECT_EQ(length, 1000);
  ASSERT_NE(buffer, nullptr);
  ASSERT_EQ(g_trackedCount, 1);  // stays recorded until the run's release
  EXPECT_EQ(g_trackedAllocs[0], buffer);
  for (int i = 0; i < 300; ++i) ASSERT_EQ(buffer[i], 'a') << i;
  // The part never read holds no stale memory, and the tail is written.
  for (int i = 300; i < 1000 + 4096; ++i) ASSERT_EQ(buffer[i], 0) << i;
}

// --- ReadFileInPieces -----------------------------------------------------

struct Piece {
  std::int32_t offset, count, length;
  std::string bytes;
};

// The pieces of a read, each with its bytes copied out.
std::string ReadPieces(const std::string& path, std::int32_t* length, std::vector<Piece>* pieces) {
  return shell::ReadFileInPieces(path, length, [&](const std::uint8_t* p, std::int32_t offset, std::int32_t count,
                                                   std::int32_t total) {
    pieces->push_back({offset, count, total, std::string(reinterpret_cast<const char*>(p), count)});
  });
}

TEST_F(WholeFileTest, PiecesCoverTheFileInOrderWithoutKeepingIt) {
  const std::int32_t piece = shell::kLoadPiece;
  for (const std::int32_t size : {0, 1, piece - 1, piece, 2 * piece + piece / 2 + 17}) {
    std::string contents(static_cast<std::size_t>(size), '\0');
    for (std::int32_t i = 0; i < size; ++i) contents[i] = static_cast<char>((i >> 2) * 37 + i);
    WriteFile(Path("pieces.dat"), contents);
    std::int32_t length = -1;
    std::vector<Piece> pieces;
    ASSERT_EQ(ReadPieces(Path("pieces.dat"), &length, &pieces), "") << size;
    EXPECT_EQ(length, size);
    std::string joined;
    for (const Piece& p : pieces) {
      EXPECT_EQ(p.offset, static_cast<std::int32_t>(joined.size())) << size;
      EXPECT_EQ(p.length, size);
      EXPECT_TRUE(p.count == piece || (&p == &pieces.back() && p.count > 0 && p.count <= piece)) << size;
      joined += p.bytes;
    }
    EXPECT_EQ(joined, contents) << size;
    EXPECT_EQ(g_trackedCount, 0);  // no block of the run's record
  }
}

bool g_stopNow = false;
bool StopNow() { return g_stopNow; }

// A stop request ends a read in pieces after the piece in hand, whichever
// piece that is; a request after the last piece changes nothing.
TEST_F(WholeFileTest, AStopRequestEndsAReadInPiecesBetweenPieces) {
  const std::int32_t piece = shell::kLoadPiece;
  WriteFile(Path("pieces.dat"), std::string(static_cast<std::size_t>(3 * piece), 'x'));
  shell::SetHeldFileWait(0, nullptr, &StopNow);
  for (const int stopAfter : {1, 2, 3}) {
    g_stopNow = false;
    int read = 0;
    std::int32_t length = -1;
    const std::string message = shell::ReadFileInPieces(
        Path("pieces.dat"), &length, [&](const std::uint8_t*, std::int32_t, std::int32_t, std::int32_t) {
          if (++read == stopAfter) g_stopNow = true;
        });
    EXPECT_EQ(read, stopAfter);
    EXPECT_EQ(message, stopAfter < 3 ? std::string(shell::kStoppedMessage) : "") << stopAfter;
  }
  g_stopNow = false;
  shell::SetHeldFileWait(0, nullptr);
}

TEST_F(WholeFileTest, AFileThatShrinksWhileReadInPiecesGivesAReadError) {
  WriteFile(Path("shrinks.dat"), std::string(3 * shell::kLoadPiece, 'a'));
  static std::string path;
  path = Path("shrinks.dat");
  shell::testing::SetAfterSizingHook(
      [](int) { ASSERT_EQ(::truncate(path.c_str(), shell::kLoadPiece + shell::kLoadPiece / 2), 0); });
  std::int32_t length = 0;
  std::vector<Piece> pieces;
  EXPECT_EQ(ReadPieces(path, &length, &pieces), kReadError);
  EXPECT_EQ(length, 3 * shell::kLoadPiece);
  ASSERT_EQ(pieces.size(), 1u);  // the whole first piece, and no part of the second
  EXPECT_EQ(pieces[0].bytes, std::string(shell::kLoadPiece, 'a'));
}

// --- SaveWholeFile --------------------------------------------------------

TEST_F(WholeFileTest, SaveCreatesAFileWithTheModeOfANormalCreate) {
  const mode_t saved = ::umask(027);
  const std::string data = "0123456789";
  EXPECT_EQ(SaveWholeFile(data.data(), 10, Path("new.bin")), 0);
  ::umask(saved);
  EXPECT_EQ(ReadFile(Path("new.bin")), data);
  EXPECT_EQ(FileMode(Path("new.bin")), 0640u);
  EXPECT_EQ(Listing(), std::vector<std::string>{"new.bin"});

  // The longest name the system allows can be saved (and replaced) too.
  const std::string longest(255, 'n');
  EXPECT_EQ(SaveWholeFile("a", 1, Path(longest)), 0);
  EXPECT_EQ(SaveWholeFile("b", 1, Path(longest)), 0);
  EXPECT_EQ(ReadFile(Path(longest)), "b");
}

TEST_F(WholeFileTest, SaveReplacesAnEarlierFileKeepingItsMode) {
  WriteFile(Path("out.bin"), std::string(5000, 'o'));
  ASSERT_EQ(::chmod(Path("out.bin").c_str(), 0604), 0);
  std::vector<std::uint8_t> data(100000);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 13);
  EXPECT_EQ(SaveWholeFile(data.data(), static_cast<std::int32_t>(data.size()), Path("out.bin")), 0);
  const std::string back = ReadFile(Path("out.bin"));
  ASSERT_EQ(back.size(), data.size());
  EXPECT_EQ(std::memcmp(back.data(), data.data(), data.size()), 0);
  EXPECT_EQ(FileMode(Path("out.bin")), 0604u);
  EXPECT_EQ(Listing(), std::vector<std::string>{"out.bin"});

  // And what was saved loads back unchanged.
  std::uint8_t* buffer = nullptr;
  std::int32_t length = 0;
  ASSERT_EQ(LoadWholeFile(Path("out.bin"), 0, &buffer, &length), "");
  ASSERT_EQ(length, 100000);
  EXPECT_EQ(std::memcmp(buffer, data.data(), data.size()), 0);
}

TEST_F(WholeFileTest, SavingNoBytesCreatesOrEmptiesTheFile) {
  EXPECT_EQ(SaveWholeFile(nullptr, 0, Path("fresh.bin")), 0);
  EXPECT_EQ(ReadFile(Path("fresh.bin")), "");
  WriteFile(Path("full.bin"), "earlier");
  EXPECT_EQ(SaveWholeFile("", 0, Path("full.bin")), 0);
  struct stat st;
  ASSERT_EQ(::stat(Path("full.bin").c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 0);
}

TEST_F(WholeFileTest, SaveThroughALinkReplacesTheFileItNames) {
  WriteFile(Path("real.bin"), "old");
  ASSERT_EQ(::symlink("real.bin", Path("link.bin").c_str()), 0);
  EXPECT_EQ(SaveWholeFile("new", 3, Path("link.bin")), 0);
  EXPECT_EQ(ReadFile(Path("real.bin")), "new");
  struct stat st;
  ASSERT_EQ(::lstat(Path("link.bin").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
}

TEST_F(WholeFileTest, SaveFailuresGiveOneAndLeaveTheEarlierFile) {
  WriteFile(Path("readonly.bin"), "keep me");
  ASSERT_EQ(::chmod(Path("readonly.bin").c_str(), 0444), 0);
  ::mkdir(Path("folder.bin").c_str(), 0755);
  ASSERT_EQ(::mkfifo(Path("pipe.bin").c_str(), 0666), 0);
  WriteFile(Path("held.bin"), "held");
  const int holder = ::open(Path("held.bin").c_str(), O_RDONLY);
  ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);

  struct Case {
    std::string path;
    std::string before;  // contents that must survive, if a file
  };
  const std::vector<Case> cases = {
      {Path("readonly.bin"), "keep me"},  // read-only even for root
      {Path("held.bin"), "held"},         // another holder's lock
      {Path("no-such-folder/out.bin"), ""},
      {Path("folder.bin"), ""},
      {Path("pipe.bin"), ""},  // a FIFO no one reads: refused, not waited for
      {Path(std::string(300, 'n')), ""},
      {"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SaveWholeFile("new bytes", 9, c.path), 1) << c.path;
    if (!c.before.empty()) {
      EXPECT_EQ(ReadFile(c.path), c.before) << c.path;
    }
  }
  ::close(holder);
  EXPECT_EQ(Listing(), (std::vector<std::string>{"folder.bin", "held.bin", "pipe.bin",
                                                  "readonly.bin"}));
  EXPECT_EQ(SaveWholeFile("new bytes", 9, Path("held.bin")), 0);  // let go: it saves
  EXPECT_EQ(ReadFile(Path("held.bin")), "new bytes");
}

TEST_F(WholeFileTest, SaveIntoAFolderWithoutWritePermissionGivesOne) {
  WriteFile(Path("out.bin"), "earlier");
  ASSERT_EQ(::chmod(Path("out.bin").c_str(), 0666), 0);  // the file itself is writable
  ASSERT_EQ(::chmod(scratch_.Dir().c_str(), 0555), 0);
  const std::string path = Path("out.bin");
  const int result = AsUnprivileged([&] { return SaveWholeFile("new", 3, path); });
  ASSERT_EQ(::chmod(scratch_.Dir().c_str(), 0755), 0);
  if (result == kCannotDropRoot) GTEST_SKIP() << "root cannot take another identity here";
  EXPECT_EQ(result, 1);
  EXPECT_EQ(ReadFile(path), "earlier");
  EXPECT_EQ(Listing(), std::vector<std::string>{"out.bin"});
}

// A full disk, simulated by a file size limit: writes beyond it fail (EFBIG,
// with SIGXFSZ ignored) the way they fail on a full file system (ENOSPC).
TEST_F(WholeFileTest, ADiskThatFillsUpHalfWayLeavesTheEarlierFileIntact) {
  const std::string earlier(3000, 'e');
  WriteFile(Path("result.bin"), earlier);
  const std::string path = Path("result.bin");
  std::vector<std::uint8_t> data(1 << 20, 0x33);
  const int result = InChild([&] {
    ::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{64 * 1024, 64 * 1024};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return 98;
    return SaveWholeFile(data.data(), static_cast<std::int32_t>(data.size()), path);
  });
  EXPECT_EQ(result, 1);
  EXPECT_EQ(ReadFile(path), earlier);
  EXPECT_EQ(Listing(), std::vector<std::string>{"result.bin"});  // no partial file left

  // The same save without the limit goes through.
  EXPECT_EQ(SaveWholeFile(data.data(), static_cast<std::int32_t>(data.size()), path), 0);
  EXPECT_EQ(ReadFile(path).size(), data.size());
}

TEST_F(WholeFileTest, SaveRefusesANegativeCount) {
  WriteFile(Path("out.bin"), "earlier");
  EXPECT_EQ(SaveWholeFile("x", -1, Path("out.bin")), 1);
  EXPECT_EQ(ReadFile(Path("out.bin")), "earlier");
}

}  // namespace

// --- HeldFile ---------------------------------------------------------------

// Reads at any place: the file's bytes, then zeros from its end on (the whole
// load's tail, and further); the lock is held while the file is open.
TEST_F(WholeFileTest, AHeldFileReadsAnyStretchWithZerosPastItsEnd) {
  std::string contents(5000, '\0');
  for (int i = 0; i < 5000; ++i) contents[i] = static_cast<char>(i * 7 + 1);
  WriteFile(Path("held.dat"), contents);
  {
    shell::HeldFile file;
    std::int32_t length = -1;
    ASSERT_EQ(file.Open(Path("held.dat"), 4096, &length), "");
    EXPECT_EQ(length, 5000);
    const int other = ::open(Path("held.dat").c_str(), O_RDONLY);
    EXPECT_NE(::flock(other, LOCK_EX | LOCK_NB), 0);  // held
    ::close(other);
    struct Stretch {
      std::int64_t offset, count;
    };
    for (const Stretch s : {Stretch{0, 5000}, {10, 1}, {4990, 20}, {5000, 7}, {9000, 3}, {123, 0}, {0, 9096}}) {
      std::vector<std::uint8_t> got(static_cast<std::size_t>(s.count) + 1, 0xEE);
      ASSERT_EQ(file.ReadAt(s.offset, got.data(), s.count), "") << s.offset;
      for (std::int64_t i = 0; i < s.count; ++i) {
        const std::int64_t at = s.offset + i;
        const auto want = at < 5000 ? static_cast<std::uint8_t>(contents[static_cast<std::size_t>(at)]) : 0;
        ASSERT_EQ(got[static_cast<std::size_t>(i)], want) << s.offset << "+" << i;
      }
      EXPECT_EQ(got.back(), 0xEE) << "nothing written past the stretch";
    }
    // The file shrinks while held: a read of what it lost is a read error.
    ASSERT_EQ(::truncate(Path("held.dat").c_str(), 3000), 0);
    std::vector<std::uint8_t> got(100);
    EXPECT_EQ(file.ReadAt(2000, got.data(), 100), "");
    EXPECT_EQ(file.ReadAt(2950, got.data(), 100), kReadError);
  }
  const int other = ::open(Path("held.dat").c_str(), O_RDONLY);
  EXPECT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);  // let go with the object
  ::close(other);
  shell::HeldFile file;
  std::int32_t length = 0;
  ASSERT_EQ(file.Open(Path("held.dat"), 0, &length), "");
  file.Close();  // and by Close
  const int again = ::open(Path("held.dat").c_str(), O_RDONLY);
  EXPECT_EQ(::flock(again, LOCK_EX | LOCK_NB), 0);
  ::close(again);
}

TEST_F(WholeFileTest, AHeldFileIsRefusedAsAWholeLoadIs) {
  ::mkdir(Path("folder.dat").c_str(), 0755);
  struct Case {
    std::string path;
    std::string message;
  };
  for (const Case& c : {Case{Path("missing.dat"), Path("missing.dat") + kNotFoundKorvel},
                        Case{Path("no-folder/x.dat"), kCannotOpen}, Case{Path("folder.dat"), kCannotOpen}}) {
    shell::HeldFile file;
    std::int32_t length = kUntouchedLength;
    EXPECT_EQ(file.Open(c.path, 4096, &length), c.message) << c.path;
    EXPECT_EQ(length, kUntouchedLength) << c.path;
  }
}

// --- StreamedSave ---------------------------------------------------------

// Pieces make the file SaveWholeFile makes of their bytes; until Commit the
// earlier file stays, and only one temporary file of ours lies beside it.
TEST_F(WholeFileTest, AStreamedSaveReplacesTheFileOnlyWhenCommitted) {
  WriteFile(Path("out.bin"), "earlier");
  for (const bool commit : {false, true}) {
    {
      shell::StreamedSave save(Path("out.bin"));
      EXPECT_EQ(save.Append("abc", 3), 0);
      EXPECT_EQ(save.Append("", 0), 0);
      EXPECT_EQ(save.Append("defgh", 5), 0);
      EXPECT_EQ(ReadFile(Path("out.bin")), "earlier");
      EXPECT_EQ(Listing().size(), 2u);  // out.bin and the temporary
      if (commit) {
        EXPECT_EQ(save.Commit(), 0);
      }
    }
    EXPECT_EQ(ReadFile(Path("out.bin")), commit ? "abcdefgh" : "earlier") << commit;
    EXPECT_EQ(Listing(), std::vector<std::string>{"out.bin"}) << commit;
  }
  {
    shell::StreamedSave save(Path("empty.bin"));
    EXPECT_EQ(save.Commit(), 0);  // nothing appended: an empty file
  }
  EXPECT_EQ(ReadFile(Path("empty.bin")), "");
}

TEST_F(WholeFileTest, AStreamedSaveFailsAtItsFirstPieceAndStaysFailed) {
  WriteFile(Path("readonly.bin"), "keep me");
  ASSERT_EQ(::chmod(Path("readonly.bin").c_str(), 0444), 0);
  for (const std::string& path : {Path("readonly.bin"), Path("no-such-folder/out.bin")}) {
    shell::StreamedSave save(path);
    EXPECT_EQ(save.Append("new", 3), 1) << path;
    EXPECT_EQ(save.Append("more", 4), 1) << path;
    EXPECT_EQ(save.Commit(), 1) << path;
  }
  {
    shell::StreamedSave save(Path("readonly.bin"));
    EXPECT_EQ(save.Commit(), 1);  // an empty result fails alike
  }
  EXPECT_EQ(ReadFile(Path("readonly.bin")), "keep me");
  EXPECT_EQ(Listing(), std::vector<std::string>{"readonly.bin"});
}

// Once committed, a save is used up: a piece or a commit after it (a
// caller's mistake) is a failure told with its reason, and the file put in
// place stays as committed, with no temporary file left beside it.
std::vector<std::string> g_writeFailures;
void RecordWriteFailure(const std::string& path, const std::string& reason) {
  g_writeFailures.push_back(path + ": " + reason);
}

TEST_F(WholeFileTest, AStreamedSaveIsUsedUpByItsCommit) {
  struct Case {
    const char* name;
    std::function<std::int32_t(shell::StreamedSave&)> after;
  };
  const std::vector<Case> cases = {
      {"a piece", [](shell::StreamedSave& s) { return s.Append("late", 4); }},
      {"an empty piece", [](shell::StreamedSave& s) { return s.Append("", 0); }},
      {"a second commit", [](shell::StreamedSave& s) { return s.Commit(); }},
  };
  shell::SetWriteFailureNotice(RecordWriteFailure);
  for (const Case& c : cases) {
    g_writeFailures.clear();
    shell::StreamedSave save(Path("out.bin"));
    ASSERT_EQ(save.Append("made", 4), 0);
    ASSERT_EQ(save.Commit(), 0);
    EXPECT_EQ(c.after(save), 1) << c.name;
    EXPECT_EQ(c.after(save), 1) << c.name;
    EXPECT_EQ(g_writeFailures, std::vector<std::string>(2, Path("out.bin") + ": " + shell::kCommittedReason))
        << c.name;
    EXPECT_EQ(ReadFile(Path("out.bin")), "made") << c.name;
    EXPECT_EQ(Listing(), std::vector<std::string>{"out.bin"}) << c.name;
  }
  shell::SetWriteFailureNotice(nullptr);
}
