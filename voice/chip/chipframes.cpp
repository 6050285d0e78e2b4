#include "voice/chip/chipframes.h"

#include <cmath>

#include "formats/pitchtrack.h"
#include "voice/chip/schedule.h"

namespace voice {

int ChipFrameLength(double chipRate) {
  return static_cast<int>(std::ceil(formats::kFrameSamples * chipRate / formats::kSampleRate));
}

std::int64_t FrameStart(std::size_t n, double chipRate) {
  return ChipSampleAt(static_cast<std::int64_t>(n) * formats::kFrameSamples, chipRate);
}

void Apply(ym2413::Chip& chip, const std::vector<ym2413::RegisterWrite>& writes) {
  for (const ym2413::RegisterWrite& w : writes) chip.write(w.address, w.data);
}

BandPowers RenderAndMeasure(ym2413::Chip& chip, std::int64_t from, std::int64_t to,
                            BandAnalyzer& analyzer) {
  std::vector<std::int16_t> raw(static_cast<std::size_t>(to - from));
  chip.generate(raw.data(), raw.size());
  std::vector<float> x(raw.size());
  for (std::size_t i = 0; i < raw.size(); ++i) x[i] = static_cast<float>(raw[i] / 32768.0);
  return analyzer.Powers(x);
}

}  // namespace voice
