// Both programs end to end through their command lines.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/runs/inputs.h"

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
            const fs::path& cwd, const fs::path& outFile, const fs::path& errFile) {
  const pid_t pid = fork();
  if (pid == 0) {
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
      {KORVEL_BIN, {"--help"}, 0, "--table", ""},
      {KORVEL_BIN, {"--bogus", "a.wav"}, 64, "", "--bogus"},
      {KORVEL_BIN, {"a.wav", "--table"}, 64, "", "--table"},
      {BASTREL_BIN, {}, 64, "", "Usage: bastrel [OPTIONS] RECORDING.wav"},
      {BASTREL_BIN, {"-h"}, 0, "--output", ""},
      {BASTREL_BIN, {"a.wav", "b.wav"}, 64, "", "b.wav"},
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

// Whether the process has a handler for SIGINT (its caught-signal mask).
bool CatchesInterrupt(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("SigCgt:", 0) == 0) {
      return (std::stoull(line.substr(7), nullptr, 16) >> (SIGINT - 1)) & 1;
    }
  }
  return false;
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

}  // namespace
}  // namespace runs_test
