// Frames of 1/60 s played on the emulation and measured: where a frame
// starts at the chip's rate, register writes landing on the chip, a stretch
// of its output measured the way the unvoiced-sound track measures the
// input (bandlevels.h). The rhythm noise's table, its closed-loop level and
// its key schedule all play and measure frames this way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "voice/unvoiced/bandlevels.h"
#include "ym2413/registers.h"
#include "ym2413/ym2413.h"

namespace voice {

// The longest frame at the chip's rate (735 samples at 44100 Hz).
int ChipFrameLength(double chipRate);

// The chip sample at which frame n starts.
std::int64_t FrameStart(std::size_t n, double chipRate);

// Renders chip samples [from, to) with `writes`, given together at `from`
// as the VGM gives a frame's writes: they land one after another, as the
// playback lands the writes of one instant (ym2413::WriteLanding), not all
// at once. It matters to the metallic rhythm sounds, whose spectrum depends
// on how far the phases of channels 7 and 8 stand apart, and that is set by
// when each F-number write and key-on lands. With `delay`, the writes are
// given that many samples after `from` (a burst's onset within its frame).
std::vector<std::int16_t> Play(ym2413::Chip& chip, const std::vector<ym2413::RegisterWrite>& writes,
                               std::int64_t from, std::int64_t to, std::int64_t delay = 0);

// The same, measured.
BandPowers PlayAndMeasure(ym2413::Chip& chip, const std::vector<ym2413::RegisterWrite>& writes,
                          std::int64_t from, std::int64_t to, BandAnalyzer& analyzer,
                          std::int64_t delay = 0);

}  // namespace voice
