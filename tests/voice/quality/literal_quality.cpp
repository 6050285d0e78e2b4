#include "literal_quality.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "formats/pitchtrack.h"
#include "voice/pitch/pitchtracker.h"
#include "voice/quality/spectraldistance.h"

namespace literal {

voice::QualityFigures MeasureQuality(const voice::QualitySignals& s) {
  using namespace voice;
  const int threads = 1;
  QualityFigures q;
  q.frames = s.input.size() / formats::kFrameSamples;
  if (q.frames == 0) throw std::invalid_argument("not one whole 1/60 s frame to compare");
  if (s.preview.size() / formats::kFrameSamples < q.frames) {
    throw std::invalid_argument("the preview has fewer frames than the input");
  }
  const std::size_t length = q.frames * formats::kFrameSamples;
  const std::span<const float> preview = s.preview;

  // Does the preview sing at the voice's pitch? Track it as the input was
  // tracked (not beyond the frame after the input's last: those are never
  // compared) and compare on frames where both have a pitch.
  const std::size_t tracked = std::min(preview.size(), length + formats::kFrameSamples);
  // Only the frames where the input has a pitch are compared.
  std::vector<bool> compared(q.frames);
  for (std::size_t n = 0; n < q.frames; ++n) compared[n] = n < s.pitch.size() && s.pitch[n] > 0;
  const std::vector<std::uint16_t> previewPitch =
      TrackPitchAt(preview.first(tracked), compared, {}, threads);

  const std::vector<float> tone = FixedToneBaseline(s.input, s.pitch);
  std::vector<float> chipTone;
  if (s.chipTone) chipTone = s.chipTone();
  std::vector<std::span<const float>> others = {preview, tone};
  q.hasChipTone = static_cast<bool>(s.chipTone);
  if (q.hasChipTone) others.push_back(chipTone);
  // Silence last: measured against the floor, with no signal of zeros.
  std::vector<std::vector<double>> d = LogSpectralDistances(s.input, others, threads, true);
  q.preview = std::move(d[0]);
  q.fixedTone = std::move(d[1]);
  if (q.hasChipTone) q.chipTone = std::move(d[2]);
  q.silence = std::move(d.back());
  q.levelDb = FrameLevelsDb(s.input);

  SummariseFigures(q, s.pitch, previewPitch);
  return q;
}

}  // namespace literal
