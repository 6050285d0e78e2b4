// A schedule of YM2413 register writes, one entry per 1/60 s frame: what the
// preview plays on the emulation and what a VGM file stores, so that both
// sound the same.
#pragma once

#include <cstdint>
#include <vector>

#include "ym2413/timedwrites.h"

namespace formats {

// Writes made at one instant of a frame, in order.
struct TimedWrites {
  int offset = 0;  // 44100 Hz samples after the frame's start, 0..734
  std::vector<ym2413::RegisterWrite> writes;
  bool operator==(const TimedWrites&) const = default;
};

// One frame's instants, offsets strictly increasing; none when nothing
// changes in the frame.
using FrameWrites = std::vector<TimedWrites>;
using TimedProgram = std::vector<FrameWrites>;

// Adds writes at `offset` to a frame: after the writes already at that
// instant, or as a new instant in its place among the others. Nothing is
// added for an empty list.
void AddWrites(FrameWrites& frame, int offset, const std::vector<ym2413::RegisterWrite>& writes);

}  // namespace formats
