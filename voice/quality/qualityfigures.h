// The quality figures of one conversion: frame by frame, how near the
// preview sounds to the input (log-spectral distance, spectraldistance.h)
// next to the baselines (silence, a fixed sine at the tracked pitch and,
// given the result, one chip tone throughout), means over the active and the
// voiced frames, and whether the preview sings at the input's pitch.
//
// Every figure is per frame of the input and needs no more of the preview
// or the baselines than the input's frames, so the work is bounded by the
// input's length.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace voice {

inline constexpr double kActiveBelowLoudestDb = 40.0;
inline constexpr double kWithinCents = 50.0;

struct QualitySignals {
  std::span<const float> input;          // 44100 Hz
  std::span<const float> preview;        // at least the input's whole frames
  std::span<const std::uint16_t> pitch;  // the input's pitch track
  // Makes the one-chip-tone baseline (chiptone.h), or empty for none: it is
  // rendered on a thread of its own while the rest is measured.
  std::function<std::vector<float>()> chipTone;
};

struct QualityMeans {
  double active = 0;
  double voiced = 0;
};

struct QualityFigures {
  std::size_t frames = 0;
  std::vector<double> levelDb;  // each frame's RMS level (-200: digital silence)
  std::vector<bool> active;     // within kActiveBelowLoudestDb of the loudest frame
  std::vector<bool> voiced;     // pitch > 0
  std::size_t activeFrames = 0, voicedFrames = 0;
  std::vector<double> preview, silence, fixedTone, chipTone;  // distances
  bool hasChipTone = false;
  QualityMeans previewMean, silenceMean, fixedToneMean, chipToneMean;
  // The preview tracked as the input was; frames where both have a pitch.
  std::size_t bothVoiced = 0;
  double medianCentsOff = 0;
  double shareWithin = 0;  // of those frames, within kWithinCents
};

// Throws std::invalid_argument when the input has no whole frame or the
// preview fewer frames than the input. The same whatever `threads` (0: as
// many as the process may use).
QualityFigures MeasureQuality(const QualitySignals& signals, int threads = 0);

// The per-frame figures as CSV text (one header line, one line per frame).
std::string QualityCsv(const QualityFigures& figures, std::span<const std::uint16_t> pitch);

}  // namespace voice
