// Realistic inputs for the matcher benchmark, made (and cached in the build
// folder) on first use: a tone table built by the table builder's kernel from
// a synthetic FM tone recording, and speech frames with a voice pitch track.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace benchdata {

struct Inputs {
  std::vector<std::uint16_t> rawTable;  // 262144 raw entries, as in the table file
  std::vector<std::uint8_t> speech;     // 44100 Hz mono 16-bit samples, whole frames
  std::vector<std::uint8_t> pitchTrack; // 66-byte records, one per frame
  std::int64_t frames = 0;
};

// Builds or loads everything; reports what it does on stderr. Exits the
// process with a message when a tool is missing.
const Inputs& Get();

// Takes the tone table from this file (another tone set's, say) instead of
// the default recording's; call before Get().
void UseTable(const std::string& path);

}  // namespace benchdata
