// A whole result as the YM2413's registers, one image per 1/60 s frame (see
// chipmapping.h for the mapping itself). The schedule (schedule.h) turns it
// into the one write sequence the preview plays and the VGM export stores.
#pragma once

#include <functional>
#include <span>
#include <vector>

#include "voice/chip/chipmapping.h"
#include "formats/resultfile.h"

namespace voice {

using InstrumentOf = std::function<InstrumentBytes(int tone)>;
using ChipProgram = std::vector<RegisterImage>;

// Frame n's registers; before frame 0 they are all zero, as after a reset
// (the writes from one frame to the next are WritesBetween, made once, by
// the schedule). A channel keyed off for kFramesBeforeParking frames is
// parked: volume 15, F-number 0, block 0, so
// that its registers rest at a known state. Parking waits until the release
// has switched the operator off (at the preview's release rate 40-80 ms,
// the longer at low blocks): a carrier parked while still sounding stops in
// its phase, and one stopped in its negative half sits a few units below
// zero until the release ends, then steps back (a faint click).
inline constexpr int kFramesBeforeParking = 6;
ChipProgram BuildChipProgram(std::span<const formats::FrameChoice> frames,
                             const InstrumentOf& instrumentOf, const MappingSettings& settings);

}  // namespace voice
