#include "voice/unvoiced/unvoicedanalysis.h"

#include <algorithm>
#include <memory>
#include <utility>

#include "formats/pitchtrack.h"
#include "voice/levels/backgroundlevel.h"
#include "voice/parallel/frameblocks.h"
#include "voice/unvoiced/bandlevels.h"
#include "voice/unvoiced/harmonicpeaks.h"

namespace voice {
namespace {

// The level of the recording's background (a room's hum and hiss between a
// person's words; synthesizers' silence is digital).
double BackgroundDb(const std::vector<formats::NoiseFrame> &frames,
                    const UnvoicedOptions &options) {
  std::vector<double> levels;
  for (const formats::NoiseFrame &f : frames) {
    if (f.levelDb > formats::kNoiseFloorDb) levels.push_back(f.levelDb);
  }
  return BackgroundLevelDb(std::move(levels), frames.size(), options.backgroundShare,
                           options.digitalSilenceShare, formats::kNoiseFloorDb);
}

}  // namespace

std::vector<formats::NoiseFrame>
AnalyseUnvoiced(std::span<const float> samples,
                std::span<const std::uint16_t> pitch,
                const UnvoicedOptions &options, int threads) {
  std::vector<formats::NoiseFrame> frames(pitch.size());
  // Every frame is measured on its own samples, so the frames are dealt out
  // in blocks; each thread has its own analyzer, made here, as making FFT
  // plans is not safe from several threads at once.
  constexpr std::size_t kMinBlockFrames = 32;
  FrameBlocks blocks(threads, frames.size(), kMinBlockFrames);
  std::vector<std::unique_ptr<BandAnalyzer>> analyzers;
  for (int w = 0; w < blocks.Workers(); ++w) {
    analyzers.push_back(std::make_unique<BandAnalyzer>(formats::kFrameSamples,
                                                       formats::kSampleRate));
  }
  blocks.ForEach(
      0, frames.size(), kMinBlockFrames,
      [&](int worker, std::size_t first, std::size_t end) {
        BandAnalyzer &analyzer = *analyzers[static_cast<std::size_t>(worker)];
        for (std::size_t n = first; n < end; ++n) {
          const std::size_t start = n * formats::kFrameSamples;
          const std::span<const float> frame =
              start < samples.size()
                  ? samples.subspan(
                        start, std::min<std::size_t>(formats::kFrameSamples,
                                                     samples.size() - start))
                  : std::span<const float>();
          const BandLevels l = analyzer.Levels(frame);
          frames[n].levelDb = l.levelDb;
          frames[n].bandDb = l.bandDb;
          if (pitch[n] > 0)
            frames[n].peaks = FindHarmonicPeaks(frame, pitch[n], l.levelDb);
        }
      });
  double loudest = formats::kNoiseFloorDb;
  for (const formats::NoiseFrame &f : frames)
    loudest = std::max(loudest, f.levelDb);
  const double background = BackgroundDb(frames, options);
  for (std::size_t n = 0; n < frames.size(); ++n) {
    const double level = frames[n].levelDb;
    frames[n].noise = pitch[n] == 0 && level > formats::kNoiseFloorDb &&
                      level >= options.minLevelDb &&
                      level >= loudest - options.maxBelowLoudestDb &&
                      level >= background + options.aboveBackgroundDb;
  }
  return frames;
}

}  // namespace voice
