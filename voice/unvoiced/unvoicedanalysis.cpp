#include "voice/unvoiced/unvoicedanalysis.h"

#include <algorithm>
#include <memory>
#include <utility>

#include "formats/pitchtrack.h"
#include "voice/levels/backgroundlevel.h"
#include "voice/parallel/frameblocks.h"
#include "voice/unvoiced/bandlevels.h"
#include "voice/unvoiced/burstonset.h"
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

// One band analyzer per worker, made on the calling thread, as making FFT
// plans is not safe from several threads at once.
struct UnvoicedStream::Workers {
  Workers(int threads, std::size_t frames) : blocks(threads, frames, kMinBlockFrames) {
    for (int w = 0; w < blocks.Workers(); ++w) {
      analyzers.push_back(std::make_unique<BandAnalyzer>(formats::kFrameSamples, formats::kSampleRate));
    }
  }
  // Below this many frames a block is not worth dealing out.
  static constexpr std::size_t kMinBlockFrames = 32;
  FrameBlocks blocks;
  std::vector<std::unique_ptr<BandAnalyzer>> analyzers;
};

UnvoicedStream::UnvoicedStream(std::span<const std::uint16_t> pitch, const UnvoicedOptions& options,
                               int threads, std::size_t batchFrames)
    : workers_(std::make_unique<Workers>(threads, std::min(batchFrames, pitch.size()))),
      pitch_(pitch),
      options_(options),
      batchFrames_(std::max<std::size_t>(batchFrames, 1)) {
  frames_.reserve(pitch.size());
}

UnvoicedStream::~UnvoicedStream() = default;

void UnvoicedStream::Add(std::span<const float> samples) {
  signal_.Append(samples);
  // Every frame is measured on its own samples: ready once they are in.
  const std::size_t ready =
      std::min(pitch_.size(), static_cast<std::size_t>(signal_.end() / formats::kFrameSamples));
  if (ready - frames_.size() >= batchFrames_) Analyse(signal_.View(), ready);
}

std::vector<formats::NoiseFrame> UnvoicedStream::Finish() {
  signal_.End();
  Analyse(signal_.View(), pitch_.size());
  return Decide();
}

std::vector<formats::NoiseFrame> UnvoicedStream::Whole(std::span<const float> samples) {
  Analyse(SignalView::Whole(samples), pitch_.size());
  return Decide();
}

void UnvoicedStream::Analyse(const SignalView& signal, std::size_t end) {
  const std::size_t first = frames_.size();
  if (end <= first) return;
  frames_.resize(end);
  // Frames beyond the signal's end are silent.
  auto frameAt = [&](std::size_t n) {
    return signal.Stretch(static_cast<std::int64_t>(n) * formats::kFrameSamples, formats::kFrameSamples);
  };
  workers_->blocks.ForEach(first, end, Workers::kMinBlockFrames,
                           [&](int worker, std::size_t from, std::size_t to) {
    BandAnalyzer& analyzer = *workers_->analyzers[static_cast<std::size_t>(worker)];
    for (std::size_t n = from; n < to; ++n) {
      const std::span<const float> frame = frameAt(n);
      const BandLevels l = analyzer.Levels(frame);
      frames_[n].levelDb = l.levelDb;
      frames_[n].bandDb = l.bandDb;
      frames_[n].onset = BurstOnset(frame);
    }
  });
  // The harmonics of the voiced frames, a pitch at a time: the frames of one
  // pitch share its basis (harmonicpeaks.h), which costs more than measuring
  // a frame with it.
  std::vector<std::size_t> voiced;
  for (std::size_t n = first; n < end; ++n) {
    if (pitch_[n] > 0) voiced.push_back(n);
  }
  std::stable_sort(voiced.begin(), voiced.end(),
                   [&](std::size_t a, std::size_t b) { return pitch_[a] < pitch_[b]; });
  std::vector<std::size_t> groups;  // where each pitch's frames start in `voiced`
  for (std::size_t k = 0; k < voiced.size(); ++k) {
    if (k == 0 || pitch_[voiced[k]] != pitch_[voiced[k - 1]]) groups.push_back(k);
  }
  groups.push_back(voiced.size());
  workers_->blocks.ForEach(0, groups.size() - 1, 1, [&](int, std::size_t from, std::size_t to) {
    for (std::size_t g = from; g < to; ++g) {
      const HarmonicBasis basis(pitch_[voiced[groups[g]]]);
      for (std::size_t k = groups[g]; k < groups[g + 1]; ++k) {
        const std::size_t n = voiced[k];
        frames_[n].peaks = FindHarmonicPeaks(frameAt(n), basis, frames_[n].levelDb);
      }
    }
  });
  signal_.DropBefore(static_cast<std::int64_t>(end) * formats::kFrameSamples);
}

std::vector<formats::NoiseFrame> UnvoicedStream::Decide() {
  std::vector<formats::NoiseFrame> frames = std::move(frames_);
  double loudest = formats::kNoiseFloorDb;
  for (const formats::NoiseFrame &f : frames)
    loudest = std::max(loudest, f.levelDb);
  const double background = BackgroundDb(frames, options_);
  for (std::size_t n = 0; n < frames.size(); ++n) {
    const double level = frames[n].levelDb;
    frames[n].noise = pitch_[n] == 0 && level > formats::kNoiseFloorDb &&
                      level >= options_.minLevelDb &&
                      level >= loudest - options_.maxBelowLoudestDb &&
                      level >= background + options_.aboveBackgroundDb;
  }
  // Only a burst out of a closure or a silence keeps its onset: a noise frame
  // after one that is not, kBurstRiseDb or more louder than it. Elsewhere the
  // noise (or the voice before it) sounds from the frame's start.
  for (std::size_t n = 0; n < frames.size(); ++n) {
    const bool burst = frames[n].noise &&
                       (n == 0 || (!frames[n - 1].noise &&
                                   frames[n - 1].levelDb <= frames[n].levelDb - kBurstRiseDb));
    if (!burst) frames[n].onset = 0;
  }
  return frames;
}

std::vector<formats::NoiseFrame>
AnalyseUnvoiced(std::span<const float> samples,
                std::span<const std::uint16_t> pitch,
                const UnvoicedOptions &options, int threads) {
  return UnvoicedStream(pitch, options, threads, pitch.size()).Whole(samples);
}

}  // namespace voice
