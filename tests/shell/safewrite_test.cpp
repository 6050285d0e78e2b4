// The one writer and the helpers' reader: where the bytes go, what is refused,
// the temporary files (their names, their removal after a killed writer),
// several files all or none, stop signals at the rename, and inputs that
// must not make a reader wait or grow without bound.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "filetesting.h"
#include "shell/inputfile.h"
#include "shell/safewrite.h"

namespace {

using filetesting::InChild;
using filetesting::ReadFile;
using filetesting::ScratchFolder;
using filetesting::WriteFile;

using shell::OutputSet;
using shell::WriteWholeFile;

std::vector<std::uint8_t> Bytes(const std::string& text) {
  return std::vector<std::uint8_t>(text.begin(), text.end());
}

class SafeWriteTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(scratch_.Made()); }
  std::string Path(const std::string& name) const { return scratch_.Path(name); }
  std::vector<std::string> Listing(const std::string& folder = "") const { return scratch_.Listing(folder); }
  int Temporaries(const std::string& folder = "") const {
    int n = 0;
    for (const std::string& name : Listing(folder)) n += name.rfind(shell::kTemporaryPrefix, 0) == 0;
    return n;
  }

  ScratchFolder scratch_{"yv_safewrite"};
};

// --- Where the bytes go -------------------------------------------------------

TEST_F(SafeWriteTest, DevicesAndFifosAreWrittenDirectlyAndNeverReplaced) {
  // /dev/null keeps being the device (a replaced /dev/null was the defect).
  if (::geteuid() == 0) {
    ASSERT_EQ(::mknod(Path("null").c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
    EXPECT_EQ(WriteWholeFile(Path("null"), Bytes("into the device")), "");
    struct stat st;
    ASSERT_EQ(::lstat(Path("null").c_str(), &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
  }
  EXPECT_EQ(WriteWholeFile("/dev/null", Bytes("x")), "");

  // A FIFO with a reader receives the bytes and stays a FIFO.
  ASSERT_EQ(::mkfifo(Path("pipe").c_str(), 0666), 0);
  std::string received;
  std::thread reader([&] { received = ReadFile(Path("pipe")); });
  // The reader's open must come first: a FIFO without one is refused.
  std::string reason;
  for (int i = 0; i < 2000; ++i) {
    reason = WriteWholeFile(Path("pipe"), Bytes("through the pipe"));
    if (reason.empty()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  reader.join();
  EXPECT_EQ(reason, "");
  EXPECT_EQ(received, "through the pipe");
  struct stat st;
  ASSERT_EQ(::lstat(Path("pipe").c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));

  // Without a reader: refused at once, nothing left behind.
  EXPECT_EQ(WriteWholeFile(Path("pipe"), Bytes("nobody")), "no one reads the FIFO");
  EXPECT_EQ(Temporaries(), 0);

  // A descriptor name (/dev/fd/N, /dev/stdout): written into what the
  // descriptor holds (here a regular file the "shell" opened), appended,
  // never replaced.
  WriteFile(Path("log"), "first ");
  const int result = InChild([&] {
    const int fd = ::open(Path("log").c_str(), O_WRONLY | O_APPEND);
    if (fd < 0 || ::dup2(fd, STDOUT_FILENO) < 0) return 90;
    return WriteWholeFile("/dev/fd/1", Bytes("second")).empty() ? 0 : 1;
  });
  EXPECT_EQ(result, 0);
  EXPECT_EQ(ReadFile(Path("log")), "first second");
}

TEST_F(SafeWriteTest, TheTemporaryNameCannotBeGuessedOrPlanted) {
  // The old names (OUT.tmp<pid>, OUT.part<pid>) and anything like them are
  // irrelevant now: plant links at them and at the new prefix, towards a
  // victim; the write neither follows nor removes them.
  WriteFile(Path("victim"), "root-only contents");
  const std::string pid = std::to_string(::getpid());
  for (const std::string& name :
       {"out.vgm.tmp" + pid, "out.vgm.part" + pid, std::string(shell::kTemporaryPrefix) + pid}) {
    ASSERT_EQ(::symlink(Path("victim").c_str(), Path(name).c_str()), 0);
  }
  EXPECT_EQ(WriteWholeFile(Path("out.vgm"), Bytes("vgm")), "");
  EXPECT_EQ(ReadFile(Path("victim")), "root-only contents");
  EXPECT_EQ(ReadFile(Path("out.vgm")), "vgm");
  EXPECT_EQ(Listing().size(), 5u);  // the victim, three links, the output
}

// The kernel's protected_symlinks rule, whatever the system's setting: in a
// sticky, world-writable folder only the link's owner follows it, unless the
// folder's owner owns it.
TEST_F(SafeWriteTest, LinksOfOtherUsersInASharedFolderAreNotFollowed) {
  if (::geteuid() != 0) GTEST_SKIP() << "making a link owned by another user needs root";
  const std::string shared = Path("shared");
  ASSERT_EQ(::mkdir(shared.c_str(), 0777), 0);
  ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
  ASSERT_EQ(::chown(shared.c_str(), 0, 0), 0);
  WriteFile(Path("victim"), "keep");
  struct Case {
    const char* name;
    uid_t linkOwner;
    bool followed;
  };
  const Case cases[] = {
      {"theirs.bin", 65534, false},  // planted by someone else
      {"ours.bin", 0, true},         // our own (also the folder owner's)
  };
  for (const Case& c : cases) {
    const std::string link = shared + "/" + c.name;
    ASSERT_EQ(::symlink(Path("victim").c_str(), link.c_str()), 0);
    ASSERT_EQ(::lchown(link.c_str(), c.linkOwner, c.linkOwner), 0);
    const std::string reason = WriteWholeFile(link, Bytes("new"));
    EXPECT_EQ(reason.empty(), c.followed) << c.name << ": " << reason;
    EXPECT_EQ(ReadFile(Path("victim")), c.followed ? "new" : "keep") << c.name;
    WriteFile(Path("victim"), "keep");
  }
  // The same planted link in a folder that is not shared is followed.
  ASSERT_EQ(::chmod(shared.c_str(), 0755), 0);
  EXPECT_EQ(WriteWholeFile(shared + "/theirs.bin", Bytes("new")), "");
  EXPECT_EQ(ReadFile(Path("victim")), "new");
  EXPECT_EQ(Temporaries(shared), 0);
}

// --- Temporary files ----------------------------------------------------------

TEST_F(SafeWriteTest, StaleTemporariesAreRemovedOnlyWhenTheirWriterIsGone) {
  const std::string prefix = shell::kTemporaryPrefix;
  // A writer that was killed: its process is gone and its lock with it.
  pid_t gone = ::fork();
  if (gone == 0) ::_exit(0);
  ::waitpid(gone, nullptr, 0);
  const std::string stale = prefix + std::to_string(gone) + "-killedwriter";
  WriteFile(Path(stale), std::string(1000, 's'));
  // A writer that lives: this process, holding the lock.
  const std::string live = prefix + std::to_string(::getpid()) + "-livewriter00";
  WriteFile(Path(live), "being written");
  const int held = ::open(Path(live).c_str(), O_RDONLY);
  ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
  // A live process that lost its lock (a file system without flock): kept.
  const std::string unlocked = prefix + std::to_string(::getpid()) + "-unlocked0000";
  WriteFile(Path(unlocked), "mine");
  // Not ours by name.
  WriteFile(Path(".yvtmp-notapid"), "x");
  WriteFile(Path("out.bin.tmp123"), "x");

  EXPECT_EQ(WriteWholeFile(Path("out.bin"), Bytes("result")), "");
  const std::vector<std::string> left = Listing();
  EXPECT_EQ(std::count(left.begin(), left.end(), stale), 0);
  EXPECT_EQ(std::count(left.begin(), left.end(), live), 1);
  EXPECT_EQ(std::count(left.begin(), left.end(), unlocked), 1);
  EXPECT_EQ(left.size(), 5u);  // live, unlocked, the two others, out.bin
  ::close(held);

  // Another user's stale temporary is theirs to remove.
  if (::geteuid() == 0) {
    WriteFile(Path(stale), "theirs");
    ASSERT_EQ(::chown(Path(stale).c_str(), 65534, 65534), 0);
    EXPECT_EQ(shell::RemoveStaleTemporaries(scratch_.Dir()), 0);
    EXPECT_EQ(ReadFile(Path(stale)), "theirs");
  }
}

TEST_F(SafeWriteTest, ASignalHandlerCanRemoveTheFilesBeingWritten) {
  WriteFile(Path("out.bin"), "earlier");
  OutputSet set;
  ASSERT_EQ(set.Stage(Path("out.bin"), Bytes("new")), "");
  ASSERT_EQ(Temporaries(), 1);
  shell::RemoveOwnTemporaries();
  EXPECT_EQ(Temporaries(), 0);
  EXPECT_EQ(ReadFile(Path("out.bin")), "earlier");
}

// --- Several files --------------------------------------------------------------

TEST_F(SafeWriteTest, SeveralFilesAreWrittenAllOrNone) {
  WriteFile(Path("figures.csv"), "earlier figures");
  struct Case {
    const char* second;  // the second output; the first is figures.csv
    bool written;
  };
  ::mkdir(Path("folder.wav").c_str(), 0755);
  const Case cases[] = {
      {"nodir/baseline.wav", false},
      {"folder.wav", false},
      {"baseline.wav", true},
  };
  for (const Case& c : cases) {
    OutputSet set;
    const std::vector<std::uint8_t> csv = Bytes("new figures");
    const std::vector<std::uint8_t> wav = Bytes("RIFF");
    std::string reason = set.Stage(Path("figures.csv"), csv);
    if (reason.empty()) reason = set.Stage(Path(c.second), wav);
    if (reason.empty()) reason = set.Commit();
    EXPECT_EQ(reason.empty(), c.written) << c.second << ": " << reason;
    EXPECT_EQ(ReadFile(Path("figures.csv")), c.written ? "new figures" : "earlier figures")
        << c.second;
    EXPECT_EQ(Temporaries(), 0) << c.second;
  }
  EXPECT_EQ(ReadFile(Path("baseline.wav")), "RIFF");
}

// SIGINT, SIGTERM and SIGHUP are blocked around the renames; one that waits
// then stops the commit: nothing is replaced, and it is delivered afterwards.
TEST_F(SafeWriteTest, AStopSignalWaitingAtTheRenameCancelsTheCommit) {
  WriteFile(Path("out.bin"), "earlier");
  const std::string path = Path("out.bin");
  const int result = InChild([&] {
    static volatile sig_atomic_t delivered = 0;
    ::signal(SIGTERM, [](int) { delivered = 1; });
    sigset_t term;
    sigemptyset(&term);
    sigaddset(&term, SIGTERM);
    OutputSet set;
    if (!set.Stage(path, Bytes("new")).empty()) return 91;
    ::sigprocmask(SIG_BLOCK, &term, nullptr);
    ::raise(SIGTERM);  // waits, blocked
    if (delivered != 0) return 92;
    const std::string reason = set.Commit();
    if (reason != "stopped") return 93;
    ::sigprocmask(SIG_UNBLOCK, &term, nullptr);
    return delivered != 0 ? 0 : 94;
  });
  EXPECT_EQ(result, 0);
  EXPECT_EQ(ReadFile(path), "earlier");
  EXPECT_EQ(Temporaries(), 0);

  // An ignored signal that waits does not stop anything.
  const int ignored = InChild([&] {
    ::signal(SIGHUP, SIG_IGN);
    sigset_t hup;
    sigemptyset(&hup);
    sigaddset(&hup, SIGHUP);
    ::sigprocmask(SIG_BLOCK, &hup, nullptr);
    ::raise(SIGHUP);
    return WriteWholeFile(path, Bytes("new")).empty() ? 0 : 1;
  });
  EXPECT_EQ(ignored, 0);
  EXPECT_EQ(ReadFile(path), "new");
}

TEST_F(SafeWriteTest, SameFileComparesDeviceAndInode) {
  WriteFile(Path("a.wav"), "a");
  WriteFile(Path("b.wav"), "b");
  ASSERT_EQ(::link(Path("a.wav").c_str(), Path("hard.bin").c_str()), 0);
  ASSERT_EQ(::symlink("a.wav", Path("soft.bin").c_str()), 0);
  EXPECT_TRUE(shell::SameFile(Path("a.wav"), Path("a.wav")));
  EXPECT_TRUE(shell::SameFile(Path("a.wav"), scratch_.Dir() + "/./a.wav"));
  EXPECT_TRUE(shell::SameFile(Path("hard.bin"), Path("a.wav")));
  EXPECT_TRUE(shell::SameFile(Path("soft.bin"), Path("a.wav")));
  EXPECT_FALSE(shell::SameFile(Path("a.wav"), Path("b.wav")));
  EXPECT_FALSE(shell::SameFile(Path("missing.bin"), Path("missing.bin")));
}

// --- The helpers' reader ------------------------------------------------------

TEST_F(SafeWriteTest, TheReaderTakesRegularFilesWithinTheirBoundAndNeverWaits) {
  WriteFile(Path("small.bin"), std::string(100, 'b'));
  ASSERT_EQ(::mkfifo(Path("fifo.bin").c_str(), 0666), 0);
  ::mkdir(Path("folder.bin").c_str(), 0755);
  ASSERT_EQ(::symlink("/dev/zero", Path("zero.bin").c_str()), 0);
  struct Case {
    std::string path;
    std::int64_t bound;
    std::string reason;  // "" when read
  };
  const Case cases[] = {
      {Path("small.bin"), 100, ""},
      {Path("small.bin"), 99, "100 bytes, more than the 99 such a file may have"},
      {Path("fifo.bin"), 100, "not a regular file"},  // no writer: must not hang
      {Path("zero.bin"), 1 << 30, "not a regular file"},
      {Path("folder.bin"), 100, "is a folder"},
      {Path("missing.bin"), 100, "not found"},
  };
  for (const Case& c : cases) {
    std::vector<std::uint8_t> bytes{1, 2, 3};
    EXPECT_EQ(shell::ReadInputFile(c.path, c.bound, &bytes), c.reason) << c.path;
    if (c.reason.empty()) {
      EXPECT_EQ(bytes.size(), 100u);
    }
  }
}

// A file made a piece at a time: the pieces follow the staged bytes, the
// earlier file stays until the commit (and for good if there is none), and a
// direct target receives them as they come, in order.
TEST_F(SafeWriteTest, PiecesAppendedAfterTheStageArePartOfTheFile) {
  struct Case {
    const char* name;
    bool commit;
  };
  for (const Case& c : {Case{"kept.wav", false}, Case{"made.wav", true}}) {
    WriteFile(Path(c.name), "earlier");
    {
      OutputSet set;
      const std::vector<std::uint8_t> header = Bytes("RIFF");
      ASSERT_EQ(set.Stage(Path(c.name), header), "");
      for (const char* piece : {"-one", "-two", "", "-three"}) ASSERT_EQ(set.Append(Bytes(piece)), "");
      EXPECT_EQ(ReadFile(Path(c.name)), "earlier") << c.name;
      if (c.commit) {
        EXPECT_EQ(set.Commit(), "");
      }
    }
    EXPECT_EQ(ReadFile(Path(c.name)), c.commit ? "RIFF-one-two-three" : "earlier") << c.name;
    EXPECT_EQ(Temporaries(), 0) << c.name;
  }
  WriteFile(Path("log"), "first ");
  const int result = InChild([&] {
    const int fd = ::open(Path("log").c_str(), O_WRONLY | O_APPEND);
    if (fd < 0 || ::dup2(fd, STDOUT_FILENO) < 0) return 90;
    OutputSet set;
    const std::vector<std::uint8_t> header = Bytes("head");
    if (!set.Stage("/dev/stdout", header).empty() || !set.Append(Bytes("-piece")).empty()) return 1;
    if (ReadFile(Path("log")) != "first head-piece") return 2;  // there before the commit
    return set.Commit().empty() ? 0 : 3;
  });
  EXPECT_EQ(result, 0);
  EXPECT_EQ(ReadFile(Path("log")), "first head-piece");
  OutputSet none;
  EXPECT_NE(none.Append(Bytes("x")), "");
}

// Files made side by side (two levels of one rendering): each piece goes to
// the file it names, all are put in place together or none, and a file that
// was never staged is refused.
TEST_F(SafeWriteTest, PiecesGoToTheFileTheyNameAndTheFilesCommitTogether) {
  for (bool commit : {false, true}) {
    WriteFile(Path("a.wav"), "old a");
    WriteFile(Path("b.wav"), "old b");
    {
      OutputSet set;
      const std::vector<std::uint8_t> a = Bytes("A"), b = Bytes("B");
      ASSERT_EQ(set.Stage(Path("a.wav"), a), "");
      ASSERT_EQ(set.Stage(Path("b.wav"), b), "");
      for (const char* piece : {"1", "2", "3"}) {
        ASSERT_EQ(set.AppendTo(0, Bytes(piece)), "");
        ASSERT_EQ(set.AppendTo(1, Bytes(piece)), "");
        ASSERT_EQ(set.AppendTo(1, Bytes("+")), "");
      }
      EXPECT_EQ(ReadFile(Path("a.wav")), "old a");
      if (commit) {
        EXPECT_EQ(set.Commit(), "");
      }
    }
    EXPECT_EQ(ReadFile(Path("a.wav")), commit ? "A123" : "old a");
    EXPECT_EQ(ReadFile(Path("b.wav")), commit ? "B1+2+3+" : "old b");
    EXPECT_EQ(Temporaries(), 0);
  }
  OutputSet one;
  ASSERT_EQ(one.Stage(Path("c.wav"), Bytes("C")), "");
  EXPECT_NE(one.AppendTo(1, Bytes("x")), "");
}

// A file's first bytes, by the reader's rules: a signature is checked
// without reading a file whole, and nothing makes the reader wait.
TEST_F(SafeWriteTest, TheHeadOfAFileIsReadAlone) {
  WriteFile(Path("vgm.bin"), "Vgm and more");
  WriteFile(Path("two.bin"), "ab");
  ASSERT_EQ(::mkfifo(Path("fifo.bin").c_str(), 0666), 0);
  ::mkdir(Path("folder.bin").c_str(), 0755);
  struct Case {
    std::string path;
    std::string head;    // what is read
    std::string reason;  // "" when read
  };
  const Case cases[] = {
      {Path("vgm.bin"), "Vgm ", ""},
      {Path("two.bin"), "ab", ""},  // shorter than asked
      {Path("fifo.bin"), "", "not a regular file"},
      {Path("folder.bin"), "", "is a folder"},
      {Path("missing.bin"), "", "not found"},
  };
  for (const Case& c : cases) {
    std::vector<std::uint8_t> bytes{9};
    EXPECT_EQ(shell::ReadInputHead(c.path, 4, &bytes), c.reason) << c.path;
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), c.head) << c.path;
  }
}

}  // namespace

// A committed set is used up: staging, adding or committing again is refused
// with its own reason (not taken for a failed write), and the files put in
// place stay as committed.
TEST_F(SafeWriteTest, ACommittedSetRefusesEverythingAfter) {
  using Step = std::function<std::string(OutputSet&)>;
  const std::vector<std::pair<const char*, Step>> cases = {
      {"stage", [&](OutputSet& s) { return s.Stage(Path("other.bin"), {}); }},
      {"append", [](OutputSet& s) { return s.Append(Bytes("late")); }},
      {"append to", [](OutputSet& s) { return s.AppendTo(0, Bytes("late")); }},
      {"commit", [](OutputSet& s) { return s.Commit(); }},
  };
  for (const auto& [name, step] : cases) {
    OutputSet set;
    const std::vector<std::uint8_t> bytes = Bytes("made");
    ASSERT_EQ(set.Stage(Path("out.bin"), bytes), "");
    ASSERT_EQ(set.Commit(), "");
    EXPECT_EQ(step(set), shell::kCommittedReason) << name;
    EXPECT_EQ(ReadFile(Path("out.bin")), "made") << name;
    EXPECT_FALSE(std::filesystem::exists(Path("other.bin"))) << name;
    EXPECT_EQ(Temporaries(), 0) << name;
  }
}
