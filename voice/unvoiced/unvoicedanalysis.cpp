#include "voice/unvoiced/unvoicedanalysis.h"

#include <algorithm>

#include "formats/pitchtrack.h"
#include "voice/unvoiced/bandlevels.h"
#include "voice/unvoiced/harmonicpeaks.h"

namespace voice {

std::vector<formats::NoiseFrame> AnalyseUnvoiced(std::span<const float> samples,
                                                 std::span<const std::uint16_t> pitch,
                                                 const UnvoicedOptions& options) {
  BandAnalyzer analyzer(formats::kFrameSamples, formats::kSampleRate);
  std::vector<formats::NoiseFrame> frames(pitch.size());
  double loudest = formats::kNoiseFloorDb;
  for (std::size_t n = 0; n < frames.size(); ++n) {
    const std::size_t start = n * formats::kFrameSamples;
    const std::span<const float> frame =
        start < samples.size()
            ? samples.subspan(start,
                              std::min<std::size_t>(formats::kFrameSamples, samples.size() - start))
            : std::span<const float>();
    const BandLevels l = analyzer.Levels(frame);
    frames[n].levelDb = l.levelDb;
    frames[n].bandDb = l.bandDb;
    if (pitch[n] > 0) frames[n].peaks = FindHarmonicPeaks(frame, pitch[n], l.levelDb);
    loudest = std::max(loudest, l.levelDb);
  }
  for (std::size_t n = 0; n < frames.size(); ++n) {
    const double level = frames[n].levelDb;
    frames[n].noise = pitch[n] == 0 && level > formats::kNoiseFloorDb &&
                      level >= options.minLevelDb && level >= loudest - options.maxBelowLoudestDb;
  }
  return frames;
}

}  // namespace voice
