// Frames of 1/60 s played on the emulation and measured: where a frame
// starts at the chip's rate, register writes given to the chip, a stretch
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

void Apply(ym2413::Chip& chip, const std::vector<ym2413::RegisterWrite>& writes);

// Renders chip samples [from, to) and measures them.
BandPowers RenderAndMeasure(ym2413::Chip& chip, std::int64_t from, std::int64_t to,
                            BandAnalyzer& analyzer);

}  // namespace voice
