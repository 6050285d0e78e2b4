// A whole result as YM2413 register writes, one list per 1/60 s frame
// (see chipmapping.h for the mapping itself). The preview renders these
// writes and the VGM export stores them, so both play the same thing.
#pragma once

#include <functional>
#include <span>
#include <vector>

#include "voice/chip/chipmapping.h"
#include "formats/resultfile.h"

namespace voice {

using InstrumentOf = std::function<InstrumentBytes(int tone)>;
using ChipProgram = std::vector<std::vector<RegisterWrite>>;

// Frame n's list takes the chip from frame n - 1's registers (all zero
// before frame 0, as after a reset) to frame n's. A channel keyed off for
// kFramesBeforeParking frames is parked: volume 15, F-number 0, block 0.
// The chip's released operator still toggles its output by one unit at the
// tone's frequency (a faint buzz some 48 dB down); with the phase stopped the
// output is still. Parking waits until the release has run (about 50 ms at
// the preview's release rate), so the step is inaudible.
inline constexpr int kFramesBeforeParking = 3;
ChipProgram BuildChipProgram(std::span<const FrameChoice> frames, const InstrumentOf& instrumentOf,
                             const MappingSettings& settings);

}  // namespace voice
