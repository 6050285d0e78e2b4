// The quality figure: per-frame log-spectral distance between two signals.
//
// Frame n (1/60 s, 735 samples at 44100 Hz) is analysed through a 2048-point
// Hann window centred on the frame. Each spectrum is scaled so that a
// full-scale sine peaks at 0 dB and floored at kFloorDb, and the distance is
// the root mean square, over the bins from 50 Hz to 8000 Hz, of the
// difference of the two spectra in dB:
//   LSD(n) = sqrt(mean_k (L_a(n, k) - L_b(n, k))^2)
// A silent signal therefore sits at the floor, which makes the silence
// baseline finite and comparable.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "voice/parallel/frameblocks.h"
#include "voice/parallel/signalview.h"

namespace voice {

inline constexpr double kFloorDb = -90.0;
inline constexpr double kLowestHz = 50.0;
inline constexpr double kHighestHz = 8000.0;

// One value per whole frame of the shorter signal (both at 44100 Hz). The
// same whatever `threads` (0: as many as the process may use).
std::vector<double> LogSpectralDistance(std::span<const float> a, std::span<const float> b,
                                        int threads = 0);

// LogSpectralDistance(reference, other) for each of `others`, the
// reference's spectra taken once; with `silence`, one more: the distance to
// digital silence as long as the reference (every bin at the floor), which
// needs no signal of zeros.
std::vector<std::vector<double>> LogSpectralDistances(std::span<const float> reference,
                                                      std::span<const std::span<const float>> others,
                                                      int threads = 0, bool silence = false);

// The same a batch of frames at a time, for signals read a piece at a time:
// Measure fills distance[o][n] for the frames n in [first, end) that
// distance[o] covers, o over `others` and, for one more entry in distance,
// silence. The views must hold each frame's 2048-sample window.
class SpectralDistances {
 public:
  SpectralDistances(int threads, std::size_t frames);  // frames: the most a batch holds
  // On threads shared with another analysis of the caller's (kept by it).
  explicit SpectralDistances(FrameBlocks& blocks);
  ~SpectralDistances();
  SpectralDistances(const SpectralDistances&) = delete;
  SpectralDistances& operator=(const SpectralDistances&) = delete;
  void Measure(const SignalView& reference, std::span<const SignalView> others, std::size_t first,
               std::size_t end, std::vector<std::vector<double>>& distance);

 private:
  struct Workers;
  std::unique_ptr<Workers> workers_;
};

// RMS level of each whole frame, dB re full scale (-200 for digital silence).
std::vector<double> FrameLevelsDb(std::span<const float> samples);
// One frame's (735 samples).
double FrameLevelDb(std::span<const float> frame);

// FixedToneBaseline made a piece at a time from the input's frame levels:
// Next appends the next `count` samples (of `samples` in all, the input's
// length).
class FixedTone {
 public:
  FixedTone(std::span<const double> levels, std::span<const std::uint16_t> pitch, std::size_t samples);
  void Next(std::size_t count, std::vector<float>* out);

 private:
  std::vector<double> amplitude_, hz_;
  std::size_t samples_, next_ = 0;
  double phase_ = 0;
};

// The "single fixed tone" baseline: a sine at each frame's pitch (0 Hz:
// silent) whose RMS follows the input frame's RMS; phase runs on, pitch and
// amplitude glide linearly between frame centres so it has no clicks.
std::vector<float> FixedToneBaseline(std::span<const float> input,
                                     std::span<const std::uint16_t> pitch);

}  // namespace voice
