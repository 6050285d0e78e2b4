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
#include <memory>
#include <span>
#include <vector>

#include "formats/noisetrack.h"
#include "voice/parallel/signalview.h"

namespace voice {

// How much louder than the frame before a noise frame must be to be a burst,
// whose onset within the frame the track keeps (burstonset.h).
inline constexpr double kBurstRiseDb = 10.0;

struct UnvoicedOptions {
  double minLevelDb = -60.0;
  double maxBelowLoudestDb = 40.0;
  double aboveBackgroundDb = 6.0;
  double backgroundShare = 0.05;
  double digitalSilenceShare = 0.1;
};

// The same for a signal given a piece at a time: Add its samples (44100 Hz)
// in order, in pieces of any size, then Finish: AnalyseUnvoiced's frames for
// the whole signal, the same bytes whatever the pieces, batches and thread
// count. Only the samples of frames not yet measured are held; `pitch` is
// kept by the caller until Finish.
class UnvoicedStream {
 public:
  UnvoicedStream(std::span<const std::uint16_t> pitch, const UnvoicedOptions& options = {},
                 int threads = 0, std::size_t batchFrames = 4096);
  ~UnvoicedStream();
  UnvoicedStream(const UnvoicedStream&) = delete;
  UnvoicedStream& operator=(const UnvoicedStream&) = delete;

  void Add(std::span<const float> samples);
  std::vector<formats::NoiseFrame> Finish();
  // For a signal held whole (instead of Add and Finish).
  std::vector<formats::NoiseFrame> Whole(std::span<const float> samples);

 private:
  struct Workers;
  void Analyse(const SignalView& signal, std::size_t end);
  // Which frames are noise: against the loudest and the background, which
  // take every frame.
  std::vector<formats::NoiseFrame> Decide();

  std::unique_ptr<Workers> workers_;
  std::span<const std::uint16_t> pitch_;
  UnvoicedOptions options_;
  std::size_t batchFrames_;
  HeldSignal signal_;
  std::vector<formats::NoiseFrame> frames_;
};

// One frame per value of `pitch`; `samples` at 44100 Hz (frames beyond its
// end are silent). The same whatever `threads` (0: as many as the process
// may use).
std::vector<formats::NoiseFrame>
AnalyseUnvoiced(std::span<const float> samples,
                std::span<const std::uint16_t> pitch,
                const UnvoicedOptions &options = {}, int threads = 0);

}  // namespace voice
