// Both runs on the command line's face: a stop signal is always acted on,
// also when the tick that takes it is the run's last one.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "matcher/convertrun.h"
#include "platform/terminal/terminal_platform.h"
#include "shell/runprotocol.h"
#include "shell/wholefile.h"
#include "tests/support/inputs.h"
#include "tonetable/buildrun.h"

namespace runs_test {
namespace {

// The terminal face with a clock that passes 101 ms at every reading, so
// that every step ticks, and SIGTERM raised at one chosen reading: the
// moment a signal comes is then exact, not a race.
class SteppedTerminal : public platform::TerminalPlatform {
 public:
  SteppedTerminal(std::FILE* out, int signalAtRead)
      : TerminalPlatform("test", out, false), signalAtRead_(signalAtRead) {}
  std::int32_t ElapsedMilliseconds() override {
    if (++reads_ == signalAtRead_) std::raise(SIGTERM);
    now_ += 101;
    return now_;
  }

 private:
  int signalAtRead_;
  int reads_ = 0;
  std::int32_t now_ = 0;
};

std::string Contents(std::FILE* f) {
  std::fflush(f);
  std::rewind(f);
  std::string s;
  for (int c; (c = std::fgetc(f)) != EOF;) s += static_cast<char>(c);
  return s;
}

TEST(TerminalStopTest, ASignalTakenByAnyTickStopsTheRunAndKeepsTheEarlierFile) {
  platform::TerminalPlatform::InstallInterruptHandler();
  const fs::path dir = MakeTempDir("terminalstop");
  const Bytes table = SyntheticTable(5, 4096);
  WriteBytes(dir / "fm_table2.dat", table);
  constexpr int kFrames = 4;
  WriteBytes(dir / "a.wav", CanonicalWav(TestSignal(kFrames * 735, 2)));
  WriteBytes(dir / "a.dat", PitchTrack({130, 140, 150, 160}));
  WriteBytes(dir / "tone.wav", Recording(tonetable::kRecordingBytes, {5}, 3));
  const Bytes earlier{1, 2, 3};

  // The clock is read once by BeginRun and twice by every tick that fires
  // (its test, and after its pumping): reading 2k is tick k's test.
  struct Case {
    bool korvel;
    int tick;  // the tick during which the signal comes
  };
  const Case cases[] = {
      {true, kFrames},      // the last frame's tick: nothing ticks after it
      {true, kFrames - 1},  // the one before
      {true, 1},
      {false, tonetable::kToneCount},  // bastrel's last tone
      {false, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.korvel ? "korvel" : "bastrel") + " tick " + std::to_string(c.tick));
    const fs::path output = dir / (c.korvel ? "a.bin" : "table.dat");
    WriteBytes(output, earlier);
    std::FILE* out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    SteppedTerminal ui(out, 2 * c.tick);
    bool closed = false;
    ui.SetInterruptHandler([&] {
      if (shell::g_busy != 0) shell::StopRun(ui);
      closed = true;
    });
    shell::RunOutcome outcome;
    if (c.korvel) {
      matcher::ConvertOptions options;
      options.tablePath = (dir / "fm_table2.dat").string();
      outcome = matcher::OnConvert(ui, (dir / "a.wav").string(), options);
    } else {
      tonetable::BuildOptions options;
      options.outputPath = output.string();
      outcome = tonetable::OnBuild(ui, (dir / "tone.wav").string(), options);
    }
    EXPECT_TRUE(closed);
    EXPECT_EQ(outcome, shell::RunOutcome::kCancelled);
    EXPECT_EQ(Contents(out), "test: 中止しました\n");
    EXPECT_EQ(ReadBytes(output), earlier);
    EXPECT_EQ(shell::g_busy, 0);
    EXPECT_EQ(shell::g_trackedCount, 0);
    std::fclose(out);
  }
  fs::remove_all(dir);
}

}  // namespace
}  // namespace runs_test
