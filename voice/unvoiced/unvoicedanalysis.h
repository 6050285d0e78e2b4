// The unvoiced-sound track of a voice: each frame's level and band levels
// (bandlevels.h over the frame's own 735 samples), and which frames are to
// be played as noise: those the pitch track calls unvoiced (pitch 0) whose
// level is at least `minLevelDb`, no more than `maxBelowLoudestDb` below
// the loudest frame's and at least `aboveBackgroundDb` above the recording's
// background (the `backgroundShare` quantile of the frames that are not
// digital silence, none when `digitalSilenceShare` of the frames or more
// are: in a person's recording the room between the words,
// which played as noise would come out louder than it is, the chip's rhythm
// sounds going no quieter than volume 15); and, for every voiced frame, its strongest upper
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
  double aboveBackgroundDb = 6.0;
  double backgroundShare = 0.05;
  double digitalSilenceShare = 0.1;
};

// One frame per value of `pitch`; `samples` at 44100 Hz (frames beyond its
// end are silent). The same whatever `threads` (0: as many as the process
// may use).
std::vector<formats::NoiseFrame>
AnalyseUnvoiced(std::span<const float> samples,
                std::span<const std::uint16_t> pitch,
                const UnvoicedOptions &options = {}, int threads = 0);

}  // namespace voice
