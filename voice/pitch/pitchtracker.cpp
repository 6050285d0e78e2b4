#include "voice/pitch/pitchtracker.h"

#include <aubio/aubio.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>
#include <new>
#include <stdexcept>

#include "voice/levels/backgroundlevel.h"
#include "voice/parallel/frameblocks.h"

namespace voice {
namespace {

constexpr int kWindow = 2048;
// Octave slips are judged against the voiced frames this far either side.
constexpr int kMedianReach = 3;

struct PitchDeleter {
  void operator()(aubio_pitch_t* p) const { del_aubio_pitch(p); }
};
struct FvecDeleter {
  void operator()(fvec_t* v) const { del_fvec(v); }
};

// yin's usual failure on people's breathy or creaky voicing: two or three
// periods taken for one, an estimate at a half or a third of the pitch, and
// often with high confidence. An estimate this far below the voice's median
// pitch (further than intonation takes a voice) is such a sub-multiple.
constexpr double kSubMultipleBelow = 1.7;
// How far about a frame the voice's own pitch is taken (half a second).
constexpr std::size_t kVoiceReach = 30;
// How far a voiced stretch may grow into weaker frames beside it (100 ms:
// a voice's onset or its fading end, not a stretch of its own).
constexpr std::size_t kExtendReach = 6;
// A frame's level when its samples are all zero (LevelDb).
constexpr double kSilentDb = -200.0;

// The multiple (2, 3 or 4) of `hz` nearest to `voiceHz` (in log frequency).
double UpToVoice(double hz, double voiceHz) {
  double best = hz;
  for (int k = 2; k <= 4; ++k) {
    if (std::abs(std::log(hz * k / voiceHz)) < std::abs(std::log(best / voiceHz))) best = hz * k;
  }
  return best;
}

double LevelDb(std::span<const float> frame) {
  double energy = 0;
  for (float s : frame) energy += static_cast<double>(s) * s;
  const double rms = std::sqrt(energy / static_cast<double>(frame.size()));
  return rms > 0 ? 20.0 * std::log10(rms) : kSilentDb;
}

// Below this many frames a block spends more on filling its window (three
// hops) than it is worth dealing out.
constexpr std::size_t kMinBlockFrames = 64;
// Where frame n's hop starts (n * 735 + 656), and the hops a fresh detector
// reads before a block's first frame to fill its 2048-sample window.
constexpr std::int64_t kHopShift = kWindow / 2 + formats::kFrameSamples / 2 - formats::kFrameSamples;
constexpr std::int64_t kFillHops = (kWindow + formats::kFrameSamples - 1) / formats::kFrameSamples;

// One thread's yin detector and the frame it has reached: blocks that follow
// on from one another go on sliding, any other starts by filling the window.
class FrameEstimator {
 public:
  FrameEstimator() {
    EnsureMemoryAtHand();
    yin_.reset(new_aubio_pitch("yinfast", kWindow, formats::kFrameSamples, formats::kSampleRate));
    if (!yin_) throw std::runtime_error("aubio could not create its yinfast pitch detector");
    aubio_pitch_set_unit(yin_.get(), "Hz");
    // Level gating is ours (relative to the loudest frame), so aubio's own
    // silence gate is opened fully.
    aubio_pitch_set_silence(yin_.get(), -200.0f);
    hop_.reset(new_fvec(formats::kFrameSamples));
    result_.reset(new_fvec(1));
    if (!hop_ || !result_) throw std::bad_alloc();
  }

  // Estimates of frames [first, end) into out[first .. end): their hops,
  // and before them the three that fill the window unless this detector
  // has just done frame first - 1, must be held in `signal`.
  void Estimate(const SignalView& signal, std::int64_t first, std::int64_t end, PitchEstimate* out) {
    // Hop n holds input samples n * 735 + 656 .. n * 735 + 1390, so the
    // 2048-sample window that ends with it spans n * 735 - 657 .. n * 735 + 1390,
    // centred on frame n's middle sample n * 735 + 367.
    // The hops before `first` only fill the window; they produce no estimate
    // we keep. The window holds nothing older, so a detector that has just
    // done frame first - 1 needs none.
    for (std::int64_t h = first == next_ ? first : first - kFillHops; h < end; ++h) {
      const std::int64_t begin = h * formats::kFrameSamples + kHopShift;
      for (int i = 0; i < formats::kFrameSamples; ++i) hop_->data[i] = signal.At(begin + i);
      aubio_pitch_do(yin_.get(), hop_.get(), result_.get());
      if (h < first) continue;
      PitchEstimate& e = out[h];
      e.hz = result_->data[0];
      e.confidence = aubio_pitch_get_confidence(yin_.get());
      e.levelDb = LevelDb(signal.Stretch(h * formats::kFrameSamples, formats::kFrameSamples));
    }
    next_ = end;
  }

 private:
  std::unique_ptr<aubio_pitch_t, PitchDeleter> yin_;
  std::unique_ptr<fvec_t, FvecDeleter> hop_, result_;
  std::int64_t next_ = -1;
};

} // namespace

// One estimator per worker, made here on the calling thread (aubio's
// transforms plan with FFTW, which is not safe from several threads).
struct PitchStream::Workers {
  Workers(int threads, std::size_t frames, FrameBlocks* shared)
      : own(shared ? nullptr : std::make_unique<FrameBlocks>(threads, frames, kMinBlockFrames)),
        blocks(shared ? *shared : *own) {
    for (int w = 0; w < blocks.Workers(); ++w) estimators.push_back(std::make_unique<FrameEstimator>());
  }
  std::unique_ptr<FrameBlocks> own;
  FrameBlocks& blocks;
  std::vector<std::unique_ptr<FrameEstimator>> estimators;
};

PitchStream::PitchStream(int threads, std::size_t batchFrames, const std::vector<bool>* analysed)
    : PitchStream(threads, batchFrames, analysed, nullptr) {}

PitchStream::PitchStream(FrameBlocks& blocks, std::size_t batchFrames, const std::vector<bool>* analysed)
    : PitchStream(0, batchFrames, analysed, &blocks) {}

PitchStream::PitchStream(int threads, std::size_t batchFrames, const std::vector<bool>* analysed,
                         FrameBlocks* shared)
    : workers_(std::make_unique<Workers>(threads, batchFrames, shared)),
      batchFrames_(std::max<std::size_t>(batchFrames, 1)),
      analysed_(analysed) {}

PitchStream::~PitchStream() = default;

void PitchStream::Add(std::span<const float> samples) {
  signal_.Append(samples);
  // Frame n is ready once its hop, n * 735 + 656 .. n * 735 + 1390, is in.
  const std::int64_t in = signal_.end() - (kHopShift + formats::kFrameSamples);
  const std::int64_t ready = in < 0 ? 0 : in / formats::kFrameSamples + 1;
  if (ready - static_cast<std::int64_t>(estimates_.size()) >= static_cast<std::int64_t>(batchFrames_)) {
    Analyse(signal_.View(), static_cast<std::size_t>(ready));
  }
}

std::vector<PitchEstimate> PitchStream::Finish() {
  signal_.End();
  Analyse(signal_.View(), static_cast<std::size_t>(signal_.end() / formats::kFrameSamples));
  return std::move(estimates_);
}

std::vector<PitchEstimate> PitchStream::Whole(std::span<const float> samples) {
  const SignalView signal = SignalView::Whole(samples);
  Analyse(signal, samples.size() / formats::kFrameSamples);
  return std::move(estimates_);
}

void PitchStream::Analyse(const SignalView& signal, std::size_t end) {
  const std::size_t first = estimates_.size();
  if (end <= first) return;
  estimates_.resize(end);
  // Frames are analysed in blocks, each thread with a detector of its own;
  // a block that does not follow on from its thread's last starts by filling
  // the detector's window with the hops before its first frame, so each
  // frame sees the same 2048 samples whatever the blocks and batches are.
  workers_->blocks.ForEach(first, end, kMinBlockFrames, [&](int worker, std::size_t from, std::size_t to) {
    FrameEstimator& estimator = *workers_->estimators[static_cast<std::size_t>(worker)];
    std::size_t n = from;
    while (n < to) {
      if (analysed_ != nullptr && !(n < analysed_->size() && (*analysed_)[n])) {
        // No yin here; the level still counts for the loudest.
        estimates_[n].levelDb = LevelDb(signal.Stretch(static_cast<std::int64_t>(n) * formats::kFrameSamples,
                                                       formats::kFrameSamples));
        ++n;
        continue;
      }
      std::size_t stretch = n + 1;
      while (stretch < to && (analysed_ == nullptr || (stretch < analysed_->size() && (*analysed_)[stretch]))) {
        ++stretch;
      }
      estimator.Estimate(signal, static_cast<std::int64_t>(n), static_cast<std::int64_t>(stretch),
                         estimates_.data());
      n = stretch;
    }
  });
  // What the next frames read: from the first hop that fills a detector's
  // window for frame `end`.
  signal_.DropBefore(static_cast<std::int64_t>(end) * formats::kFrameSamples + kHopShift -
                     kFillHops * formats::kFrameSamples);
}

std::vector<PitchEstimate> EstimatePitch(std::span<const float> samples, int threads) {
  return PitchStream(threads, samples.size() / formats::kFrameSamples).Whole(samples);
}

std::vector<std::uint16_t> GatePitch(std::span<const PitchEstimate> estimates,
                                     const PitchTrackerOptions& options) {
  double loudest = kSilentDb;
  std::vector<double> levels;
  for (const PitchEstimate& e : estimates) {
    loudest = std::max(loudest, e.levelDb);
    if (e.levelDb > kSilentDb) levels.push_back(e.levelDb);
  }
  // A room's hum is periodic and yin is sure of it: a frame within
  // aboveBackgroundDb of the recording's background is no voice.
  // (None for a sound throughout: a held vowel, a steady tone.)
  const double background = BackgroundLevelDb(std::move(levels), estimates.size(),
                                               options.backgroundShare, options.digitalSilenceShare,
                                               kSilentDb);
  const double floorDb = std::max({options.minLevelDb, loudest - options.maxBelowLoudestDb,
                                   background + options.aboveBackgroundDb});

  auto heard = [&](const PitchEstimate& e, double minConfidence) {
    return e.confidence >= minConfidence && e.levelDb >= floorDb && e.hz > 0;
  };
  auto inRange = [&](const PitchEstimate& e) {
    return heard(e, options.minConfidence) && e.hz >= options.minHz && e.hz <= options.maxHz;
  };
  // The voice's own pitch about frame n: the median of the confident
  // estimates in range within kVoiceReach frames (0 without any).
  std::vector<double> around;
  auto voiceHz = [&](std::size_t n) {
    around.clear();
    const std::size_t from = n >= kVoiceReach ? n - kVoiceReach : 0;
    const std::size_t to = std::min(estimates.size(), n + kVoiceReach + 1);
    for (std::size_t k = from; k < to; ++k) {
      if (inRange(estimates[k])) around.push_back(estimates[k].hz);
    }
    if (around.empty()) return 0.0;
    std::nth_element(around.begin(), around.begin() + static_cast<std::ptrdiff_t>(around.size() / 2),
                     around.end());
    return around[around.size() / 2];
  };
  // Frame n's pitch heard at minConfidence, a sub-multiple taken up; 0 when
  // none or out of range.
  auto pitchAt = [&](std::size_t n, double minConfidence) {
    const PitchEstimate& e = estimates[n];
    if (!heard(e, minConfidence)) return 0.0;
    double hz = e.hz;
    if (hz * kSubMultipleBelow < options.maxHz) {
      const double voice = voiceHz(n);
      if (hz < voice / kSubMultipleBelow) hz = UpToVoice(hz, voice);
    }
    return hz >= options.minHz && hz <= options.maxHz ? hz : 0.0;
  };
  constexpr double kMaxStep = 1.3;
  std::vector<std::uint16_t> pitch(estimates.size(), 0);
  for (std::size_t n = 0; n < estimates.size(); ++n) {
    const double hz = pitchAt(n, options.minConfidence);
    if (hz > 0) pitch[n] = static_cast<std::uint16_t>(std::lround(hz));
  }
  // Hysteresis: a voiced stretch grows, up to kExtendReach frames each way,
  // into frames that yin hears less surely (a breathy onset, a fading end,
  // a creaky stretch) as long as their pitch goes on from their neighbour's.
  if (options.extendConfidence < options.minConfidence) {
    std::vector<std::size_t> grown(estimates.size(), 0);  // frames from a confident one
    auto grow = [&](std::size_t n, std::size_t from) {
      if (pitch[n] != 0 || pitch[from] == 0 || grown[from] >= kExtendReach) return;
      const double hz = pitchAt(n, options.extendConfidence);
      if (hz > 0 && hz <= pitch[from] * kMaxStep && hz * kMaxStep >= pitch[from]) {
        pitch[n] = static_cast<std::uint16_t>(std::lround(hz));
        grown[n] = grown[from] + 1;
      }
    };
    for (std::size_t n = 1; n < pitch.size(); ++n) grow(n, n - 1);
    for (std::size_t n = pitch.size(); n-- > 1;) grow(n - 1, n);
  }
  // Drop octave slips: a frame more than a factor kMaxJump away from the
  // median of the voiced frames around it (yin's usual failure at onsets).
  constexpr double kMaxJump = 1.5;
  constexpr int kReach = kMedianReach;
  std::vector<std::uint16_t> kept = pitch;
  for (std::size_t n = 0; n < pitch.size(); ++n) {
    if (pitch[n] == 0) continue;
    std::vector<std::uint16_t> around;
    const std::size_t from = n >= kReach ? n - kReach : 0;
    const std::size_t to = std::min(pitch.size(), n + kReach + 1);
    for (std::size_t k = from; k < to; ++k) {
      if (pitch[k] != 0) around.push_back(pitch[k]);
    }
    std::nth_element(around.begin(), around.begin() + static_cast<std::ptrdiff_t>(around.size() / 2),
                     around.end());
    const double median = around[around.size() / 2];
    if (pitch[n] > median * kMaxJump || pitch[n] * kMaxJump < median) kept[n] = 0;
  }
  pitch = kept;
  // Drop voiced runs too short to be a syllable's voicing.
  std::size_t n = 0;
  while (n < pitch.size()) {
    if (pitch[n] == 0) {
      ++n;
      continue;
    }
    // A run ends at an unvoiced frame or at a jump no voice makes in 1/60 s.
    std::size_t end = n + 1;
    while (end < pitch.size() && pitch[end] != 0 && pitch[end] <= pitch[end - 1] * kMaxStep &&
           pitch[end] * kMaxStep >= pitch[end - 1]) {
      ++end;
    }
    if (end - n < static_cast<std::size_t>(options.minVoicedRun)) {
      std::fill(pitch.begin() + static_cast<std::ptrdiff_t>(n),
                pitch.begin() + static_cast<std::ptrdiff_t>(end), 0);
    }
    n = end;
  }
  return pitch;
}

std::vector<std::uint16_t> TrackPitch(std::span<const float> samples,
                                      const PitchTrackerOptions &options,
                                      int threads) {
  const std::vector<PitchEstimate> estimates = EstimatePitch(samples, threads);
  return GatePitch(estimates, options);
}

std::vector<bool> FramesNear(const std::vector<bool>& needed, std::size_t frames, std::size_t reach) {
  // The frames within reach of a needed one, found by one pass each way.
  std::vector<bool> analysed(frames, false);
  std::size_t last = 0;
  bool any = false;
  for (std::size_t n = 0; n < frames; ++n) {
    if (n < needed.size() && needed[n]) last = n, any = true;
    if (any && n - last <= reach) analysed[n] = true;
  }
  any = false;
  for (std::size_t n = frames; n-- > 0;) {
    if (n < needed.size() && needed[n]) last = n, any = true;
    if (any && last - n <= reach) analysed[n] = true;
  }
  return analysed;
}

std::vector<PitchEstimate> EstimatePitchNear(std::span<const float> samples,
                                             const std::vector<bool>& needed, std::size_t reach,
                                             int threads) {
  const std::size_t frames = samples.size() / formats::kFrameSamples;
  const std::vector<bool> analysed = FramesNear(needed, frames, reach);
  return PitchStream(threads, frames, &analysed).Whole(samples);
}

std::size_t GatedReach(const PitchTrackerOptions& options) {
  // A frame's gated pitch depends on the raw pitches within kVoiceReach of
  // the frames within kExtendReach, kMedianReach and then minVoicedRun - 1
  // of it (the voice's own pitch, the stretch it grew from, the median,
  // then the run it belongs to), and on the levels of all frames (the
  // loudest and the background), which every frame gives.
  return kVoiceReach + kExtendReach +
         static_cast<std::size_t>(kMedianReach + std::max(0, options.minVoicedRun - 1));
}

std::vector<std::uint16_t> TrackPitchAt(std::span<const float> samples,
                                        const std::vector<bool>& needed,
                                        const PitchTrackerOptions& options, int threads) {
  return GatePitch(EstimatePitchNear(samples, needed, GatedReach(options), threads), options);
}

}  // namespace voice
