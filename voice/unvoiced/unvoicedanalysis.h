// The unvoiced-sound track of a voice: each frame's level and band levels
// (bandlevels.h over the frame's own 735 samples), and which frames are to
// be played as noise: those the pitch track calls unvoiced (pitch 0) whose
// level is at least `minLevelDb` and no more than `maxBelowLoudestDb` below
// the loudest frame's; and, for every voiced frame, its strongest upper
// harmonics (harmonicpeaks.h).
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "formats/noisetrack.h"

namespace voice {

struct UnvoicedOptions {
  double minLevelDb = -60.0;
  double maxBelowLoudestDb = 40.0;
};

// One frame per value of `pitch`; `samples` at 44100 Hz (frames beyond its
// end are silent). The same whatever `threads` (0: as many as the process
// may use).
std::vector<formats::NoiseFrame>
AnalyseUnvoiced(std::span<const float> samples,
                std::span<const std::uint16_t> pitch,
                const UnvoicedOptions &options = {}, int threads = 0);

}  // namespace voice
