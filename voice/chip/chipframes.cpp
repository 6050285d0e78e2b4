/*
 * Renders stretches of chip output with register writes landing inside them, and turns a stretch
 * into band powers. Stretches are half-open, so frames cut at successive starts join without gap
 * or overlap. The chip keeps its state between calls, so stretches have to be played in time
 * order.
 */
#include "voice/chip/chipframes.h"

#include <algorithm>
#include <cmath>

#include "formats/pitchtrack.h"
#include "voice/chip/schedule.h"
#include "ym2413/playback.h"

namespace voice {

int ChipFrameLength(double chipRate) {
  // Rounded up so that the longest frame fits: at 49715.9 Hz a frame averages 828.6 samples, which
  // gives 829.
  return static_cast<int>(std::ceil(formats::kFrameSamples * chipRate / formats::kSampleRate));
}

std::int64_t FrameStart(std::size_t n, double chipRate) {
  return ChipSampleAt(static_cast<std::int64_t>(n) * formats::kFrameSamples, chipRate);
}

std::vector<std::int16_t> Play(ym2413::Chip& chip, const std::vector<ym2413::RegisterWrite>& writes,
                               std::int64_t from, std::int64_t to, std::int64_t delay) {
  std::vector<std::int16_t> out(static_cast<std::size_t>(to - from));
  std::size_t done = 0;
  const auto given = static_cast<std::size_t>(std::clamp<std::int64_t>(delay, 0, to - from));
  // The chip runs up to each write's landing sample before taking it, so only later samples hear
  // it. Landings must not decrease with k: at - done is unsigned.
  for (std::size_t k = 0; k < writes.size(); ++k) {
    // (A burst longer than the stretch lands its rest at the end.)
    const std::size_t at = std::min<std::size_t>(given + ym2413::WriteLanding(k, writes[k]), out.size());
    chip.generate(out.data() + done, at - done);
    done = at;
    chip.write(writes[k].address, writes[k].data);
  }
  chip.generate(out.data() + done, out.size() - done);
  return out;
}

BandPowers PlayAndMeasure(ym2413::Chip& chip, const std::vector<ym2413::RegisterWrite>& writes,
                          std::int64_t from, std::int64_t to, BandAnalyzer& analyzer,
                          std::int64_t delay) {
  const std::vector<std::int16_t> raw = Play(chip, writes, from, to, delay);
  std::vector<float> x(raw.size());
  for (std::size_t i = 0; i < raw.size(); ++i) x[i] = static_cast<float>(raw[i] / 32768.0);
  return analyzer.Powers(x);
}

}  // namespace voice
