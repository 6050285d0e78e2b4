// Register writes in time: the one vocabulary from the chip mapping down to
// the emulator and the VGM file. The preview plays a sequence of these, the
// VGM writer stores the same sequence, the closed-loop measurements play it
// on the emulation, so all three hear one thing.
#pragma once

#include <algorithm>
#include <cstdint>
#include <iterator>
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

// Appends `writes` at `sample`, which must be no earlier than the
// sequence's last write.
inline void AppendWrites(WriteSequence& sequence, std::uint64_t sample,
                         const std::vector<RegisterWrite>& writes) {
  for (const RegisterWrite& w : writes) sequence.writes.push_back({sample, w});
}

// Adds writes of their own time order to the sequence: at an instant both
// have, the sequence's writes come first, then the added ones.
inline void MergeWrites(WriteSequence& sequence, const std::vector<TimedWrite>& added) {
  const auto middle = static_cast<std::ptrdiff_t>(sequence.writes.size());
  sequence.writes.insert(sequence.writes.end(), added.begin(), added.end());
  std::inplace_merge(sequence.writes.begin(), sequence.writes.begin() + middle,
                     sequence.writes.end(), [](const TimedWrite& a, const TimedWrite& b) {
                       return a.sample < b.sample;
                     });
}

}  // namespace ym2413
