// Register writes in time: the one vocabulary from the chip mapping down to
// the emulator and the VGM file. The preview plays a sequence of these, the
// VGM writer stores the same sequence, the closed-loop measurements play it
// on the emulation, so all three hear one thing.
#pragma once

#include <cstdint>
#include <vector>

#include "ym2413/registers.h"

namespace ym2413 {

// A register write at an output-rate sample time (44100 Hz, the VGM time
// base, wherever a result is played).
struct TimedWrite {
  std::uint64_t sample = 0;
  RegisterWrite write;
  bool operator==(const TimedWrite&) const = default;
};

// A whole piece for the chip: its writes in time order (those of one instant
// in the order the chip takes them) and how many samples it lasts.
struct WriteSequence {
  std::vector<TimedWrite> writes;
  std::uint64_t samples = 0;
  bool operator==(const WriteSequence&) const = default;
};

}  // namespace ym2413
