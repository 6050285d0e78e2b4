// The grid's settings measured: the mapping from noise to rhythm sounds is
// fitted by measurement, not by description. Every candidate setting of the
// grid (rhythmgrid.h) is rendered on our emulation and its band levels
// measured the way the unvoiced-sound track measures the input
// (bandlevels.h).
#pragma once

#include <array>
#include <vector>

#include "formats/noisetrack.h"
#include "voice/chip/rhythmgrid.h"

namespace voice {

struct RhythmCandidate {
  RhythmSetting setting;
  // Band levels (dB re a full-scale sine of the chip's output / 32768) of
  // the sounds at volume 0 as a run of noise frames plays them: keyed on
  // four times, every fourth frame, released with SUS in between, the power
  // averaged over the twelve released frames (rhythmtable.cpp says why).
  std::array<double, formats::kNoiseBands> bandDb{};
};
using RhythmTable = std::vector<RhythmCandidate>;

// Renders every candidate of the grid on the emulation and measures it.
RhythmTable MeasureRhythmTable();
// MeasureRhythmTable(), computed once per process.
const RhythmTable& DefaultRhythmTable();

}  // namespace voice
