// The table builder's run: tone recording -> "fm_table2.dat".
#pragma once

#include <cstdint>
#include <string>

#include "platform/platform.h"
#include "shell/runprotocol.h"
#include "tonetable/layout.h"

namespace tonetable {

struct BuildOptions {
  std::string outputPath = "fm_table2.dat";
  // Threads that compute tones, this one included (1: no other thread, each
  // tone timed alone); 0 for the CPUs the process may use. The table is the
  // same at every count.
  int threads = 0;
};

// The handler of the build button: pathField is the path field's text.
// Reads the recording (the field without trailing white space, ending in
// ".wav" in any case), computes all 16384 tones and writes the whole table to
// options.outputPath only when the run completes. Every outcome but kIgnored
// is told in one message.
shell::RunOutcome OnBuild(platform::Platform& ui, const std::string& pathField,
                          const BuildOptions& options = {});

// The table in memory, kTableElements values for the whole process: zero
// when first had, never cleared between runs, written whole at the end of a
// completed run. It is had at the first run, not at program start: a 64 MiB
// static array is mapped before main, and under a low address-space limit
// (ulimit -v) the program would die at start, even for --help, with nothing
// said. ToneTable() gives it, obtaining it the first time; null when there
// is no memory for it (the run then says so).
extern std::uint16_t* g_toneTable;
std::uint16_t* ToneTable();

// Our own refusal of a recording too short to hold the samples the build
// reads (kRecordingMinBytes), before the progress window opens.
inline constexpr const char* kRecordingTooShortText = "ファイルのサイズが足りません";

// The seconds-left estimate after a tone that took `micros` microseconds,
// with 16384 - tone tones counted as left (the one just done included). With
// several threads, micros is a tone's share of its batch's time (the batch's
// time over its tones), so the estimate counts the threads.
double SecondsLeftAfterTone(int tone, double micros);

// Counter ticks to whole microseconds, truncated, as a signed 64-bit
// ((ticks * 1000000) / frequency) without overflowing for long durations.
std::int64_t TicksToMicroseconds(std::int64_t ticks, std::int64_t frequency);

}  // namespace tonetable
