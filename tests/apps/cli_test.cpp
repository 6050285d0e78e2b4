// Both programs end to end through their command lines.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <sys/resource.h>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/inputs.h"

namespace runs_test {
namespace {

struct Result {
  int exitCode = -1;  // -1 when ended by a signal
  std::string out;
  std::string err;
};

// Starts program with args in folder cwd, its standard output and error
// going to files; returns the child's id.
pid_t Start(const std::string& program, const std::vector<std::string>& args,
            const fs::path& cwd, const fs::path& outFile, const fs::path& errFile,
            const std::function<void()>& inChild = {}) {
  const pid_t pid = fork();
  if (pid == 0) {
    if (inChild) inChild();
    const int out = open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out < 0 || err < 0 || chdir(cwd.c_str()) != 0) _exit(127);
    // No display: without arguments the programs then print their usage
    // instead of opening their dialogs.
    unsetenv("QT_QPA_PLATFORM");
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    dup2(out, STDOUT_FILENO);
    dup2(err, STDERR_FILENO);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  return pid;
}

std::string ReadText(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

Result Finish(pid_t pid, const fs::path& outFile, const fs::path& errFile) {
  int status = 0;
  waitpid(pid, &status, 0);
  Result r;
  r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.out = ReadText(outFile);
  r.err = ReadText(errFile);
  return r;
}

class CommandLineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = MakeTempDir(std::string("cli_") +
                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
  }
  void TearDown() override { fs::remove_all(dir_); }

  Result Run(const std::string& program, const std::vector<std::string>& args,
             const fs::path& cwd) {
    return Finish(Start(program, args, cwd, dir_ / "stdout", dir_ / "stderr"), dir_ / "stdout",
                  dir_ / "stderr");
  }

  fs::path dir_;
};

TEST_F(CommandLineTest, UsageHelpAndBadArguments) {
  struct Case {
    const char* program;
    std::vector<std::string> args;
    int exitCode;
    const char* inOut;  // expected in standard output
    const char* inErr;  // expected in standard error
  };
  const Case cases[] = {
      {KORVEL_BIN, {}, 64, "", "Usage: korvel [OPTIONS] FILE.wav..."},
      {KORVEL_BIN, {"--help"}, 0, "130/143/129 stopped", ""},
      {KORVEL_BIN, {"--bogus", "a.wav"}, 64, "", "--bogus"},
      {KORVEL_BIN, {"a.wav", "--table"}, 64, "", "--table"},
      {BASTREL_BIN, {}, 64, "", "Usage: bastrel [OPTIONS] RECORDING.wav"},
      {BASTREL_BIN, {"-h"}, 0, "130/143/129 stopped", ""},
      {BASTREL_BIN, {"a.wav", "b.wav"}, 64, "", "b.wav"},
      // A thread count is a whole number from 1 on.
      {KORVEL_BIN, {"--threads", "0", "a.wav"}, 64, "", "--threads"},
      {KORVEL_BIN, {"--threads", "-2", "a.wav"}, 64, "", "--threads"},
      {KORVEL_BIN, {"--threads", "two", "a.wav"}, 64, "", "--threads"},
      {KORVEL_BIN, {"--threads", "100000", "a.wav"}, 64, "", "--threads"},
      {KORVEL_BIN, {"a.wav", "--threads"}, 64, "", "--threads"},
      {BASTREL_BIN, {"--threads", "0", "a.wav"}, 64, "", "--threads"},
      {BASTREL_BIN, {"--threads=1.5", "a.wav"}, 64, "", "--threads"},
      {KORVEL_BIN, {"--help"}, 0, "--threads N", ""},
      {BASTREL_BIN, {"--help"}, 0, "--threads N", ""},
  };
  for (const Case& c : cases) {
    const Result r = Run(c.program, c.args, dir_);
    EXPECT_EQ(r.exitCode, c.exitCode) << c.program << " " << c.args.size();
    EXPECT_NE(r.out.find(c.inOut), std::string::npos) << r.out;
    EXPECT_NE(r.err.find(c.inErr), std::string::npos) << r.err;
  }
}

TEST_F(CommandLineTest, KorvelConvertsEachFileAndGoesOnPastFailures) {
  const Bytes table = SyntheticTable(21, 2048);
  WriteBytes(dir_ / "fm_table2.dat", table);
  const auto a = TestSignal(3 * 735 + 5, 1);
  const auto b = TestSignal(2 * 735, 2);
  const Bytes trackA = PitchTrack({150, 160, 170});
  const Bytes trackB = PitchTrack({300});  // one record short: frame 1 reads pitch 0
  WriteBytes(dir_ / "a.wav", CanonicalWav(a));
  WriteBytes(dir_ / "a.dat", trackA);
  WriteBytes(dir_ / "b.wav", CanonicalWav(b));
  WriteBytes(dir_ / "b.dat", trackB);

  Result r = Run(KORVEL_BIN, {"a.wav", "notes.txt", "b.wav", "c.wav"}, dir_);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err,
            "korvel: a.wav: 終了しました\n"
            "korvel: notes.txt: WAVEファイルを指定して下さい\n"
            "korvel: b.wav: 終了しました\n"
            "korvel: c.wav: c.datファイルが見つかりません : file not found\n");
  EXPECT_EQ(ReadBytes(dir_ / "a.bin"), ExpectedResultFile(table, trackA, a));
  EXPECT_EQ(ReadBytes(dir_ / "b.bin"), ExpectedResultFile(table, trackB, b));

  // One file, the table named from elsewhere: success, and no progress line
  // on a standard error that is not a terminal.
  fs::remove(dir_ / "b.bin");
  const fs::path elsewhere = dir_ / "elsewhere";
  fs::create_directories(elsewhere);
  r = Run(KORVEL_BIN, {"--table", (dir_ / "fm_table2.dat").string(), (dir_ / "b.wav").string()},
          elsewhere);
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.err, "korvel: 終了しました\n");
  EXPECT_EQ(ReadBytes(dir_ / "b.bin"), ExpectedResultFile(table, trackB, b));

  // Without a table in the current folder.
  r = Run(KORVEL_BIN, {(dir_ / "b.wav").string()}, elsewhere);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, "korvel: fm_table2.datファイルが見つかりません : file not found\n");
}

TEST_F(CommandLineTest, BastrelReportsAMissingRecording) {
  const Result r = Run(BASTREL_BIN, {"ym2413_tone.wav"}, dir_);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, "bastrel: ファイルが見つかりません\n");
  EXPECT_FALSE(fs::exists(dir_ / "fm_table2.dat"));
}

// Whether the process has a handler for signo ("SigCgt") or ignores it
// ("SigIgn").
bool SignalMask(pid_t pid, const char* mask, int signo) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  const std::string field = std::string(mask) + ":";
  for (std::string line; std::getline(status, line);) {
    if (line.rfind(field, 0) == 0) {
      return (std::stoull(line.substr(field.size()), nullptr, 16) >> (signo - 1)) & 1;
    }
  }
  return false;
}
bool CatchesInterrupt(pid_t pid) { return SignalMask(pid, "SigCgt", SIGINT); }

// Waits until the program handles SIGTERM (its handlers are in place);
// false after 30 s.
bool WaitForHandlers(pid_t pid) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!SignalMask(pid, "SigCgt", SIGTERM)) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return true;
}

// Names in folder that are our temporary files.
int Temporaries(const fs::path& folder) {
  int n = 0;
  for (const auto& e : fs::directory_iterator(folder)) {
    n += e.path().filename().string().rfind(".yvtmp-", 0) == 0;
  }
  return n;
}

// Waits until a temporary file appears in folder (the save has begun);
// false when the process ended first or after 60 s.
bool WaitForSave(pid_t pid, const fs::path& folder) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (Temporaries(folder) == 0) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    if (waitpid(pid, nullptr, WNOHANG) != 0) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return true;
}

TEST_F(CommandLineTest, BastrelBuildsTheTableAndCtrlCStopsItWritingNothing) {
  // Every tone sounds: silent tones cost the build nothing, and the run
  // must still be busy when Ctrl-C comes.
  std::vector<int> loud(tonetable::kToneCount);
  for (int h = 0; h < tonetable::kToneCount; ++h) loud[h] = h;
  const Bytes recording = Recording(tonetable::kRecordingBytes, loud, 7);
  WriteBytes(dir_ / "ym2413_tone.wav", recording);
  const Bytes earlier{4, 3, 2, 1};
  WriteBytes(dir_ / "fm_table2.dat", earlier);

  // Ctrl-C once the program is listening for it: the run ends at its next
  // tick, long before the 16384 tones are done.
  const pid_t pid = Start(BASTREL_BIN, {"ym2413_tone.wav"}, dir_, dir_ / "stdout", dir_ / "stderr");
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!CatchesInterrupt(pid)) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
      FAIL() << "bastrel never installed its Ctrl-C handler";
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  kill(pid, SIGINT);
  Result r = Finish(pid, dir_ / "stdout", dir_ / "stderr");
  EXPECT_EQ(r.exitCode, 130);
  EXPECT_EQ(r.err, "bastrel: 中止しました\n");
  EXPECT_EQ(ReadBytes(dir_ / "fm_table2.dat"), earlier);

  // The whole build, to another name.
  r = Run(BASTREL_BIN, {"--output", "table.dat", "ym2413_tone.wav"}, dir_);
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.err, "bastrel: 終了しました : ended\n");
  const Bytes table = ReadBytes(dir_ / "table.dat");
  ASSERT_EQ(table.size(), static_cast<std::size_t>(tonetable::kTableBytes));
  const std::vector<std::uint16_t> expected = ExpectedTable(recording, loud);
  EXPECT_TRUE(std::memcmp(table.data(), expected.data(), table.size()) == 0);
  EXPECT_EQ(ReadBytes(dir_ / "fm_table2.dat"), earlier);
}


// A 10-frame conversion with the whole-size table: a short run whose set-up
// (load, preparation, index) is its longest part.
struct ShortConversion {
  Bytes table = SyntheticTable(5, 1024);
  std::vector<std::int16_t> signal = TestSignal(10 * 735, 3);
  Bytes track = PitchTrack(std::vector<std::uint16_t>(10, 180));
  void Write(const fs::path& dir) const {
    WriteBytes(dir / "fm_table2.dat", table);
    WriteBytes(dir / "a.wav", CanonicalWav(signal));
    WriteBytes(dir / "a.dat", track);
  }
};

// SIGTERM and SIGHUP stop a run as Ctrl-C does; a stop during korvel's
// set-up is honoured before anything is written, even when the run then
// ends before its first tick.
TEST_F(CommandLineTest, StopSignalsEndARunWritingNothing) {
  const ShortConversion inputs;
  inputs.Write(dir_);
  const std::vector<int> loud{3, 9000};
  WriteBytes(dir_ / "ym2413_tone.wav", Recording(tonetable::kRecordingBytes, loud, 7));
  const Bytes earlier{9, 9, 9};
  struct Case {
    const char* program;
    std::vector<std::string> args;
    const char* output;
    int signo;
    int exitCode;
    const char* message;
  };
  const Case cases[] = {
      {KORVEL_BIN, {"a.wav"}, "a.bin", SIGINT, 130, "korvel: 中止しました\n"},
      {KORVEL_BIN, {"a.wav"}, "a.bin", SIGTERM, 143, "korvel: 中止しました\n"},
      {KORVEL_BIN, {"a.wav"}, "a.bin", SIGHUP, 129, "korvel: 中止しました\n"},
      {BASTREL_BIN, {"--output", "t.dat", "ym2413_tone.wav"}, "t.dat", SIGTERM, 143,
       "bastrel: 中止しました\n"},
      {BASTREL_BIN, {"--output", "t.dat", "ym2413_tone.wav"}, "t.dat", SIGHUP, 129,
       "bastrel: 中止しました\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.program) + " " + strsignal(c.signo));
    WriteBytes(dir_ / c.output, earlier);
    const pid_t pid = Start(c.program, c.args, dir_, dir_ / "stdout", dir_ / "stderr");
    ASSERT_TRUE(WaitForHandlers(pid));
    // At once, into the set-up: a sleep here could outlast the whole run on a
    // loaded machine (the table is read in pieces on every CPU), and then the
    // case would test nothing but the scheduler.
    kill(pid, c.signo);
    const Result r = Finish(pid, dir_ / "stdout", dir_ / "stderr");
    EXPECT_EQ(r.exitCode, c.exitCode);
    // Nothing to say when the stop came before the run began.
    if (!r.err.empty()) {
      EXPECT_EQ(r.err, c.message);
    }
    EXPECT_EQ(ReadBytes(dir_ / c.output), earlier);
    EXPECT_EQ(Temporaries(dir_), 0);
  }
}

// A stop signal that comes while a program waits for a file another process
// holds ends it at once, as stopped, whatever files were still to come.
TEST_F(CommandLineTest, AStopWhileWaitingForAHeldFileEndsTheProgramAtOnce) {
  const ShortConversion inputs;
  inputs.Write(dir_);
  WriteBytes(dir_ / "ym2413_tone.wav", Recording(tonetable::kRecordingBytes, {3}, 7));
  struct Case {
    const char* program;
    std::vector<std::string> args;
    const char* held;
    int signo;
    int exitCode;
    const char* message;
  };
  const Case cases[] = {
      {KORVEL_BIN, {"a.wav"}, "fm_table2.dat", SIGTERM, 143, "korvel: 中止しました\n"},
      {KORVEL_BIN, {"a.wav", "a.wav"}, "fm_table2.dat", SIGTERM, 143, "korvel: a.wav: 中止しました\n"},
      {KORVEL_BIN, {"a.wav"}, "fm_table2.dat", SIGINT, 130, "korvel: 中止しました\n"},
      {BASTREL_BIN, {"--output", "t.dat", "ym2413_tone.wav"}, "ym2413_tone.wav", SIGHUP, 129,
       "bastrel: 中止しました\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.program) + " " + std::to_string(c.args.size()) + " " + strsignal(c.signo));
    // The holder keeps the file until the test lets go, long after the stop.
    const int holder = open((dir_ / c.held).c_str(), O_RDONLY);
    ASSERT_EQ(flock(holder, LOCK_EX | LOCK_NB), 0);
    fs::remove(dir_ / "stderr");
    const pid_t pid = Start(c.program, c.args, dir_, dir_ / "stdout", dir_ / "stderr");
    ASSERT_TRUE(WaitForHandlers(pid));
    // The notice says the wait has begun.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (ReadText(dir_ / "stderr").find("待ちます") == std::string::npos &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    kill(pid, c.signo);
    int status = 0;
    // Long before the holder lets go: it still holds the file now.
    waitpid(pid, &status, 0);
    close(holder);
    const std::string err = ReadText(dir_ / "stderr");
    ASSERT_TRUE(WIFEXITED(status)) << err;
    EXPECT_EQ(WEXITSTATUS(status), c.exitCode);
    EXPECT_NE(err.find("待ちます"), std::string::npos) << err;
    EXPECT_EQ(err.substr(err.find('\n') + 1), c.message);
    EXPECT_FALSE(fs::exists(dir_ / "a.bin"));
    EXPECT_FALSE(fs::exists(dir_ / "t.dat"));
  }
}

// Started with Ctrl-C ignored (a background job of a script), a program
// keeps ignoring it, while SIGTERM still stops it.
TEST_F(CommandLineTest, AnInheritedIgnoreOfCtrlCIsKept) {
  const ShortConversion inputs;
  inputs.Write(dir_);
  const pid_t pid = Start(KORVEL_BIN, {"a.wav"}, dir_, dir_ / "stdout", dir_ / "stderr",
                          [] { signal(SIGINT, SIG_IGN); });
  ASSERT_TRUE(WaitForHandlers(pid));
  EXPECT_TRUE(SignalMask(pid, "SigIgn", SIGINT));
  EXPECT_FALSE(SignalMask(pid, "SigCgt", SIGINT));
  kill(pid, SIGINT);
  const Result r = Finish(pid, dir_ / "stdout", dir_ / "stderr");
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.err, "korvel: 終了しました\n");
  EXPECT_EQ(ReadBytes(dir_ / "a.bin"), ExpectedResultFile(inputs.table, inputs.track, inputs.signal));
}

// A stop that comes while the 64 MiB table is being written keeps the
// earlier table; a second Ctrl-C, which ends the program at once, leaves no
// temporary file behind either.
TEST_F(CommandLineTest, StopsDuringTheSaveKeepTheEarlierFileAndLeaveNoTemporary) {
  const std::vector<int> loud{3, 9000};
  const Bytes recording = Recording(tonetable::kRecordingBytes, loud, 7);
  WriteBytes(dir_ / "ym2413_tone.wav", recording);
  const Bytes earlier{4, 3, 2, 1};
  const std::vector<std::uint16_t> table = ExpectedTable(recording, loud);
  const Bytes complete(reinterpret_cast<const std::uint8_t*>(table.data()),
                       reinterpret_cast<const std::uint8_t*>(table.data()) + tonetable::kTableBytes);
  struct Case {
    std::vector<int> signals;
    // When the stop came before the rename. -1: ended by the second signal;
    // 130 too when the first one ended the run before the second came.
    std::vector<int> exitCodes;
  };
  const Case cases[] = {{{SIGTERM}, {143}}, {{SIGHUP}, {129}}, {{SIGINT, SIGINT}, {-1, 130}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(strsignal(c.signals.front()) + std::string(" x") + std::to_string(c.signals.size()));
    WriteBytes(dir_ / "fm_table2.dat", earlier);
    const pid_t pid = Start(BASTREL_BIN, {"ym2413_tone.wav"}, dir_, dir_ / "stdout", dir_ / "stderr");
    ASSERT_TRUE(WaitForSave(pid, dir_));
    for (int signo : c.signals) {
      kill(pid, signo);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const Result r = Finish(pid, dir_ / "stdout", dir_ / "stderr");
    EXPECT_EQ(Temporaries(dir_), 0);
    const Bytes now = ReadBytes(dir_ / "fm_table2.dat");
    if (r.exitCode == 0) {
      // The signal came after the rename: too late to stop, the table is whole.
      EXPECT_EQ(now, complete);
    } else {
      EXPECT_NE(std::find(c.exitCodes.begin(), c.exitCodes.end(), r.exitCode), c.exitCodes.end())
          << r.exitCode;
      EXPECT_EQ(now, earlier);
    }
  }
}

// Under any address-space limit (ulimit -v) a program either does its work
// or says that memory ran short, with status 1: never an abort or a crash.
// Below about 80 MB the system's loader cannot map the dialog libraries and
// refuses to start the program (status 127) before any of its code runs.
TEST_F(CommandLineTest, AnyAddressSpaceLimitGivesTheWorkOrTheMemoryMessage) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer reserves terabytes of address space at start";
#endif
  const ShortConversion inputs;
  inputs.Write(dir_);
  WriteBytes(dir_ / "ym2413_tone.wav", Recording(tonetable::kRecordingBytes, {3}, 7));
  struct Program {
    const char* path;
    std::vector<std::string> args;
    const char* done;
    const char* noMemory;
  };
  const Program programs[] = {
      {KORVEL_BIN, {"a.wav"}, "korvel: 終了しました\n", "korvel: メモリを確保できませんでした\n"},
      {BASTREL_BIN, {"--output", "/dev/null", "ym2413_tone.wav"}, "bastrel: 終了しました : ended\n",
       "bastrel: メモリを確保できませんでした\n"},
      {BASTREL_BIN, {"--help"}, "", ""},
  };
  bool someNoMemory = false;
  for (const Program& p : programs) {
    bool someDone = false;
    for (rlim_t mb = 40; mb <= 360; mb += 20) {
      SCOPED_TRACE(std::string(p.path) + " " + p.args.back() + " at " + std::to_string(mb) + " MB");
      const pid_t pid = Start(p.path, p.args, dir_, dir_ / "stdout", dir_ / "stderr", [mb] {
        const rlimit limit{mb << 20, mb << 20};
        setrlimit(RLIMIT_AS, &limit);
      });
      const Result r = Finish(pid, dir_ / "stdout", dir_ / "stderr");
      if (r.exitCode == 127) {
        EXPECT_NE(r.err.find("error while loading shared libraries"), std::string::npos) << r.err;
      } else if (r.exitCode == 1) {
        EXPECT_EQ(r.err, p.noMemory);
        someNoMemory = true;
      } else {
        ASSERT_EQ(r.exitCode, 0) << r.err;
        if (p.args.back() != "--help") {
          EXPECT_EQ(r.err, p.done);
        }
        someDone = true;
      }
    }
    EXPECT_TRUE(someDone);  // the limits reach one where the work is done
  }
  EXPECT_TRUE(someNoMemory);  // and some where memory runs short
}

// A file size limit makes the write fail like a full disk: the write-failure
// message and status 1, not death by SIGXFSZ.
TEST_F(CommandLineTest, AFileSizeLimitIsAnOrdinaryWriteFailure) {
  ShortConversion inputs;
  inputs.signal = TestSignal(100 * 735, 4);  // 1600 bytes of result
  inputs.Write(dir_);
  const Bytes earlier{1, 2};
  WriteBytes(dir_ / "a.bin", earlier);
  // The message itself stays well below the limit.
  const pid_t pid = Start(KORVEL_BIN, {"a.wav"}, dir_, dir_ / "stdout", dir_ / "stderr", [] {
    const rlimit limit{1024, 1024};
    setrlimit(RLIMIT_FSIZE, &limit);
  });
  const Result r = Finish(pid, dir_ / "stdout", dir_ / "stderr");
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, "korvel: a.bin: File too large\nkorvel: ファイルの書込に失敗しました\n");
  EXPECT_EQ(ReadBytes(dir_ / "a.bin"), earlier);
  EXPECT_EQ(Temporaries(dir_), 0);
}

// A failed write keeps its one message and says why on the line before it.
TEST_F(CommandLineTest, WriteFailuresSayWhy) {
  const ShortConversion inputs;
  inputs.Write(dir_);
  WriteBytes(dir_ / "ym2413_tone.wav", Recording(tonetable::kRecordingBytes, {3}, 7));
  fs::create_directories(dir_ / "full");
  fs::create_symlink("/dev/full", dir_ / "full" / "a.bin");
  fs::copy(dir_ / "a.wav", dir_ / "full" / "a.wav");
  fs::copy(dir_ / "a.dat", dir_ / "full" / "a.dat");
  struct Case {
    const char* program;
    std::vector<std::string> args;
    const char* err;
  };
  const Case cases[] = {
      {KORVEL_BIN, {"full/a.wav"},
       "korvel: full/a.bin: No space left on device\nkorvel: ファイルの書込に失敗しました\n"},
      {BASTREL_BIN, {"--output", "/dev/full", "ym2413_tone.wav"},
       "bastrel: /dev/full: No space left on device\nbastrel: ファイルの書込に失敗しました\n"},
      {BASTREL_BIN, {"--output", "none/t.dat", "ym2413_tone.wav"},
       "bastrel: none/t.dat: No such file or directory\nbastrel: ファイルの書込に失敗しました\n"},
  };
  for (const Case& c : cases) {
    const Result r = Run(c.program, c.args, dir_);
    EXPECT_EQ(r.exitCode, 1) << c.err;
    EXPECT_EQ(r.err, c.err);
  }
}

// An output that is one of the run's inputs is refused before anything is
// read, whatever name it goes by.
TEST_F(CommandLineTest, AnOutputThatIsAnInputIsRefused) {
  const ShortConversion inputs;
  inputs.Write(dir_);
  WriteBytes(dir_ / "rec.wav", Bytes(100, 7));
  fs::create_hard_link(dir_ / "a.dat", dir_ / "b.dat");
  fs::create_hard_link(dir_ / "a.dat", dir_ / "b.bin");
  WriteBytes(dir_ / "b.wav", CanonicalWav(inputs.signal));
  struct Case {
    const char* program;
    std::vector<std::string> args;
    const char* message;
    const char* input;  // must stay as it was
  };
  const Case cases[] = {
      {KORVEL_BIN, {"--table", "a.bin", "a.wav"}, "korvel: a.binは入力ファイルと同じファイルです\n",
       "a.wav"},
      {KORVEL_BIN, {"--table", "fm_table2.dat", "b.wav"},
       "korvel: b.binは入力ファイルと同じファイルです\n", "b.dat"},
      {BASTREL_BIN, {"--output", "rec.wav", "rec.wav"},
       "bastrel: rec.wavは入力ファイルと同じファイルです\n", "rec.wav"},
  };
  // korvel --table a.bin: the table named as the result (a.bin exists).
  WriteBytes(dir_ / "a.bin", inputs.table);
  for (const Case& c : cases) {
    const Bytes before = ReadBytes(dir_ / c.input);
    const Result r = Run(c.program, c.args, dir_);
    EXPECT_EQ(r.exitCode, 1) << c.message;
    EXPECT_EQ(r.err, c.message);
    EXPECT_EQ(ReadBytes(dir_ / c.input), before) << c.message;
  }
  EXPECT_EQ(ReadBytes(dir_ / "a.bin"), inputs.table);
}

// An empty table or recording is told by its size, not as a lack of memory.
TEST_F(CommandLineTest, EmptyInputsGetTheSizeMessage) {
  const ShortConversion inputs;
  inputs.Write(dir_);
  WriteBytes(dir_ / "e.dat", {});
  WriteBytes(dir_ / "e.wav", {});
  Result r = Run(KORVEL_BIN, {"--table", "e.dat", "a.wav"}, dir_);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, "korvel: e.datファイルのサイズが正しくありません\n");
  r = Run(BASTREL_BIN, {"--output", "t.dat", "e.wav"}, dir_);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, "bastrel: ファイルのサイズが足りません\n");
  EXPECT_FALSE(fs::exists(dir_ / "t.dat"));
}

// In a sticky, world-writable folder korvel does not write through a link
// another user planted at the result's name.
TEST_F(CommandLineTest, KorvelDoesNotFollowAnotherUsersLinkInASharedFolder) {
  if (geteuid() != 0) GTEST_SKIP() << "making a link owned by another user needs root";
  const fs::path shared = dir_ / "shared";
  fs::create_directories(shared);
  ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
  const ShortConversion inputs;
  inputs.Write(shared);
  const Bytes secret{'k', 'e', 'e', 'p'};
  WriteBytes(dir_ / "victim", secret);
  ASSERT_EQ(symlink((dir_ / "victim").c_str(), (shared / "a.bin").c_str()), 0);
  ASSERT_EQ(lchown((shared / "a.bin").c_str(), 65534, 65534), 0);
  const Result r = Run(KORVEL_BIN, {"a.wav"}, shared);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err,
            "korvel: a.bin: a symbolic link of another user in a shared folder is not followed\n"
            "korvel: ファイルの書込に失敗しました\n");
  EXPECT_EQ(ReadBytes(dir_ / "victim"), secret);
  EXPECT_EQ(Temporaries(shared), 0);
}

}  // namespace
}  // namespace runs_test
