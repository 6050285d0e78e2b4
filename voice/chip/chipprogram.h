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
using ChipProgram = std::vector<std::vector<ym2413::RegisterWrite>>;

// Frame n's list takes the chip from frame n - 1's registers (all zero
// before frame 0, as after a reset) to frame n's. A channel keyed off for
// kFramesBeforeParking frames is parked: volume 15, F-number 0, block 0, so
// that its registers rest at a known state. Parking waits until the release
// has switched the operator off (at the preview's release rate 40-80 ms,
// the longer at low blocks): a carrier parked while still sounding stops in
// its phase, and one stopped in its negative half sits a few units below
// zero until the release ends, then steps back (a faint click).
inline constexpr int kFramesBeforeParking = 6;
ChipProgram BuildChipProgram(std::span<const formats::FrameChoice> frames,
                             const InstrumentOf& instrumentOf, const MappingSettings& settings);

}  // namespace voice
