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
#include <string_view>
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

// A signal read from its start a piece at a time: appends the next samples
// to *out; false, with nothing appended, at its end.
using SampleReader = std::function<bool(std::vector<float>* out)>;

// A held signal as a SampleReader, `piece` samples at a time; the signal
// must outlive the reader.
SampleReader ReaderOf(std::span<const float> signal, std::size_t piece = 1 << 16);

// The signals of MeasureQuality as sources to read (each opened once or
// twice), for signals too long to hold.
struct QualitySources {
  std::function<SampleReader()> input;    // 44100 Hz
  std::function<SampleReader()> preview;  // at least the input's whole frames
  std::span<const std::uint16_t> pitch;   // the input's pitch track
  // The one-chip-tone baseline for an input of so many frames (chiptone.h),
  // or empty for none, and the scale its samples are played at; without
  // one, they are brought to the preview's level over the input's frames
  // (as RenderChipToneBaseline does without the recording), which reads the
  // baseline once more first.
  std::function<SampleReader(std::size_t inputFrames)> chipTone;
  std::function<double(std::size_t inputFrames)> chipToneScale;
  // Receives the fixed-tone baseline (FixedToneBaseline) as it is made:
  // first its length (the input's), then its samples in order. Optional.
  std::function<void(std::size_t samples)> toneBegins;
  std::function<void(std::span<const float>)> tone;
};

// MeasureQuality's figures, byte for byte, with the signals read a piece at
// a time: only the samples around the frames not yet measured are held (a
// batch of batchFrames), whatever the length.
QualityFigures MeasureQualityStreamed(const QualitySources& sources, int threads = 0,
                                      std::size_t batchFrames = 4096);

// Throws std::invalid_argument when the input has no whole frame or the
// preview fewer frames than the input. The same whatever `threads` (0: as
// many as the process may use).
QualityFigures MeasureQuality(const QualitySignals& signals, int threads = 0);

// The figures that follow from the distances and levels (q.frames,
// levelDb and the distances filled in): the active and voiced frames, the
// means, and how the preview's pitch (tracked as the input's was) agrees
// with the input's.
void SummariseFigures(QualityFigures& q, std::span<const std::uint16_t> pitch,
                      std::span<const std::uint16_t> previewPitch);

// The per-frame figures as CSV text (one header line, one line per frame).
std::string QualityCsv(const QualityFigures& figures, std::span<const std::uint16_t> pitch);
// The same text a piece at a time, for a CSV written as it is made rather
// than held beside the figures: put gets the header line with the lines of
// the first pieceFrames frames, then those of the next pieceFrames, in order.
void WriteQualityCsv(const QualityFigures& figures, std::span<const std::uint16_t> pitch,
                     const std::function<void(std::string_view)>& put, std::size_t pieceFrames = 4096);

}  // namespace voice
