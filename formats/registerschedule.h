// A schedule of YM2413 register writes, one entry per 1/60 s frame: what the
// preview plays on the emulation and what a VGM file stores, so that both
// sound the same.
#pragma once

#include <cstdint>
#include <vector>

namespace voice {

struct RegisterWrite {
  std::uint8_t address = 0;
  std::uint8_t data = 0;
  bool operator==(const RegisterWrite&) const = default;
};

// One frame's writes and when within the frame they take effect.
struct TimedWrites {
  int offset = 0;  // 44100 Hz samples after the frame's start, 0..734
  std::vector<RegisterWrite> writes;
  bool operator==(const TimedWrites&) const = default;
};
using TimedProgram = std::vector<TimedWrites>;

}  // namespace voice
