#include "voice/quality/chiptone.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "formats/pitchtrack.h"
#include "voice/chip/previewrender.h"
#include "voice/chip/recordinglevel.h"
#include "voice/chip/resultprogram.h"

namespace voice {

int MostUsedTone(std::span<const formats::FrameChoice> frames) {
  std::map<int, int> uses;
  for (const formats::FrameChoice& f : frames) {
    if (f.gain > 0 && f.pitch > 0) ++uses[f.tone];
  }
  if (uses.empty()) return 0;
  return std::max_element(uses.begin(), uses.end(),
                          [](auto a, auto b) { return a.second < b.second; })
      ->first;
}

ChipToneBaseline RenderChipToneBaseline(std::span<const formats::FrameChoice> result,
                                        std::size_t frames, std::optional<double> recordingGain,
                                        std::span<const float> preview,
                                        const tonerecording::ToneSet& toneSet) {
  std::vector<formats::FrameChoice> choices(result.begin(),
                                            result.begin() + static_cast<std::ptrdiff_t>(
                                                                 std::min(frames, result.size())));
  ChipToneBaseline baseline;
  baseline.tone = MostUsedTone(choices);
  for (formats::FrameChoice& f : choices) {
    f.tone = baseline.tone;
    f.variant = 0;
  }
  baseline.samples = RenderPreview(
      ProgramForResult(choices, WriteTiming::kPeriodStarts, {}, toneSet), formats::kSampleRate);
  double scale;
  if (recordingGain) {
    scale = PreviewScale(*recordingGain, SettingsForResult(choices).referenceGain);
  } else {
    // Without the recording, bring it to the preview's overall level,
    // wherever the preview's level came from.
    double a = 0, b = 0;
    for (float v : baseline.samples) a += double{v} * v;
    const std::size_t compared = std::min(preview.size(), frames * formats::kFrameSamples);
    for (float v : preview.first(compared)) b += double{v} * v;
    scale = a > 0 ? std::sqrt(b / a) : 1.0;
  }
  for (float& v : baseline.samples) v = static_cast<float>(v * scale);
  return baseline;
}

}  // namespace voice
