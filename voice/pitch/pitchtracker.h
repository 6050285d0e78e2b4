// Pitch of every 1/60 s frame of a 44100 Hz mono signal, with aubio's
// "yinfast": yin's method with the difference function taken through an FFT
// (O(W log W) a frame instead of O(W^2); on speech it keeps yin's voicing
// and pitches: the same gated tracks on espeak-ng's voices and klettres'
// recordings, estimates apart only where the gate drops them).
//
// Each frame is analysed over a 2048-sample window centred on the frame
// (long enough for two periods at 50 Hz). A frame gets a pitch only when
//  - yin's confidence (1 minus its normalised difference minimum) is at
//    least `minConfidence`,
//  - its level (RMS of the frame, dB re full scale) is at least
//    `minLevelDb`, no more than `maxBelowLoudestDb` below the loudest frame
//    and at least `aboveBackgroundDb` above the recording's background (a
//    person's room, whose hum yin finds periodic; voice/levels),
//  - the estimate lies within [minHz, maxHz];
// a voiced stretch then grows, up to 6 frames each way, into frames whose
// confidence is only `extendConfidence` or more (a breathy onset, a fading
// end) while their pitch stays within a factor 1.3 of their neighbour's;
// an estimate more than a factor 1.7 below the median of the confident ones
// in range within half a second of it (the voice's own pitch) is a sub-multiple of the pitch (yin takes
// two or three periods for one on breathy or creaky voicing) and is taken up
// by the multiple (2, 3 or 4) nearest to that median;
// then a frame more than a factor 1.5 away from the median pitch of the
// voiced frames within 3 frames of it is dropped (octave slips), and so are
// voiced runs shorter than `minVoicedRun` frames, where a run also ends
// where the pitch jumps by more than a factor 1.3 from one frame to the next. Every other frame gets pitch 0 (unvoiced or silent).
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "formats/pitchtrack.h"
#include "voice/parallel/frameblocks.h"
#include "voice/parallel/signalview.h"

namespace voice {

struct PitchTrackerOptions {
  double minHz = 50.0;
  double maxHz = 600.0;
  double minConfidence = 0.60;
  double minLevelDb = -60.0;
  double maxBelowLoudestDb = 40.0;
  int minVoicedRun = 3;
  // Beside a voiced frame, a frame this sure of a pitch that goes on from
  // its neighbour's is voiced too (no more than 6 frames each way).
  double extendConfidence = 0.40;
  // A frame within this of the recording's background (the backgroundShare
  // quantile of the levels of the frames not digitally silent; none when
  // digitalSilenceShare of the frames or more are, or when it lies within
  // 10 dB of the loudest frame: sound throughout) is not voiced.
  double aboveBackgroundDb = 6.0;
  double backgroundShare = 0.05;
  double digitalSilenceShare = 0.1;
};

// What the analysis saw in one frame, before gating.
struct PitchEstimate {
  double hz = 0;          // yin's estimate (0 when it found none; on digital
                          // silence, any value and a confidence above 1)
  double confidence = 0;  // 0..1
  double levelDb = -200;  // RMS of the frame's own 735 samples
};

// Raw per-frame estimates of a signal given a piece at a time: Add the
// samples (44100 Hz) in order, in pieces of any size, then Finish for one
// estimate per whole frame, the same bytes as EstimatePitch of the whole
// signal whatever the pieces and `threads` (0: as many as the process may
// use). Only the samples near the frames not yet analysed are held: the
// frames are analysed a batch at a time (batchFrames, some seconds' worth
// by default) as their samples come in. With `analysed` (kept by the
// caller), only the frames it marks get an estimate; the others get their
// level alone (hz and confidence 0).
class PitchStream {
 public:
  explicit PitchStream(int threads = 0, std::size_t batchFrames = 4096,
                       const std::vector<bool>* analysed = nullptr);
  // On threads shared with another analysis of the same caller (kept by
  // it), so that two analyses side by side start no more threads than one.
  PitchStream(FrameBlocks& blocks, std::size_t batchFrames, const std::vector<bool>* analysed = nullptr);
  ~PitchStream();
  PitchStream(const PitchStream&) = delete;
  PitchStream& operator=(const PitchStream&) = delete;

  void Add(std::span<const float> samples);
  std::vector<PitchEstimate> Finish();
  // For a signal held whole (instead of Add and Finish): read where it is.
  std::vector<PitchEstimate> Whole(std::span<const float> samples);

 private:
  struct Workers;
  PitchStream(int threads, std::size_t batchFrames, const std::vector<bool>* analysed, FrameBlocks* shared);
  void Analyse(const SignalView& signal, std::size_t end);

  std::unique_ptr<Workers> workers_;
  std::size_t batchFrames_;
  const std::vector<bool>* analysed_;
  HeldSignal signal_;
  std::vector<PitchEstimate> estimates_;
};

// Raw per-frame estimates: one per whole frame of `samples` (44100 Hz), the
// same whatever `threads` (0: as many as the process may use).
std::vector<PitchEstimate> EstimatePitch(std::span<const float> samples,
                                         int threads = 0);

// The gating described above, as whole hertz (rounded), 0 when unvoiced.
std::vector<std::uint16_t> GatePitch(std::span<const PitchEstimate> estimates,
                                     const PitchTrackerOptions& options = {});

// EstimatePitch followed by GatePitch.
std::vector<std::uint16_t> TrackPitch(std::span<const float> samples,
                                      const PitchTrackerOptions &options = {},
                                      int threads = 0);

// TrackPitch's pitch at the frames where `needed` is true, the same bytes
// at those frames at every thread count; only the frames near a needed one
// are analysed (a gated pitch depends on the raw ones within a few frames
// and on the loudest level), so the others may read 0.
std::vector<std::uint16_t> TrackPitchAt(std::span<const float> samples,
                                        const std::vector<bool>& needed,
                                        const PitchTrackerOptions& options = {}, int threads = 0);

// The frames (of `frames`) within `reach` of one that `needed` marks.
std::vector<bool> FramesNear(const std::vector<bool>& needed, std::size_t frames, std::size_t reach);

// How far from a frame the raw estimates its gated pitch depends on lie:
// TrackPitchAt's `reach`, for a caller that streams (a PitchStream over
// FramesNear(needed, ..., GatedReach(options)), then GatePitch).
std::size_t GatedReach(const PitchTrackerOptions& options);

// Estimates of the frames within `reach` of a needed one; the others have
// no pitch (hz and confidence 0) but their level.
std::vector<PitchEstimate> EstimatePitchNear(std::span<const float> samples,
                                             const std::vector<bool>& needed, std::size_t reach,
                                             int threads = 0);

}  // namespace voice
