#include "voice/chip/recordinglevel.h"

#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <utility>
#include <vector>

#include "tonetable/layout.h"
#include "voice/recording/tonerecording.h"

namespace voice {

double RecordingGain(std::span<const std::uint8_t> bytes, const std::string& name,
                     const tonerecording::ToneSet& toneSet) {
  if (static_cast<std::int64_t>(bytes.size()) < tonetable::kRecordingBytes) {
    throw std::runtime_error(name + ": shorter than a whole tone recording");
  }
  // Every tone's carrier plays at full level, so any few tones will do; these
  // lie in different families of every set and tell sets apart.
  const int tones[] = {1, 2, 3, 17, 33, 4097, 8194, 12291, 16383};
  const tonerecording::ToneResampler resampler;
  double cross = 0, power = 0;
  std::vector<std::pair<double, double>> pairs;
  for (int h : tones) {
    const tonerecording::Tone rendered = tonerecording::RenderTone(toneSet.Registers(h), resampler);
    for (int i = 0; i < tonetable::kSamplesPerTone; ++i) {
      const double chip = rendered[static_cast<std::size_t>(i)];
      const double recorded = tonetable::ToneSample(bytes.data(), h, i);
      cross += chip * recorded;
      power += chip * chip;
      pairs.emplace_back(chip, recorded);
    }
  }
  if (power <= 0) throw std::runtime_error(name + ": the reference tones are silent");
  const double gain = cross / power;
  // A silent recording fits any tone at gain 0 without a residual, and would
  // play every result as silence.
  double recordedPower = 0;
  for (const auto& [chip, recorded] : pairs) recordedPower += recorded * recorded;
  if (std::sqrt(recordedPower / static_cast<double>(pairs.size())) < 1.0 || !(gain > 0)) {
    throw std::runtime_error(name + ": silent where the tones should sound: not a tone recording");
  }
  double residual = 0;
  for (const auto& [chip, recorded] : pairs) residual += std::pow(recorded - gain * chip, 2);
  // Rounding to whole samples leaves an RMS error of about 0.3.
  if (std::sqrt(residual / static_cast<double>(pairs.size())) > 1.0) {
    throw std::runtime_error(name + ": does not hold the tones make_tone_recording renders");
  }
  return gain;
}

double PreviewScale(double recordingGain, std::int32_t referenceGain) {
  return recordingGain * referenceGain / 1024.0;
}

}  // namespace voice
