#include "voice/chip/previewrender.h"

#include <cmath>
#include <cstdint>

#include "formats/pitchtrack.h"
#include "voice/audio/resample.h"
#include "ym2413/ym2413.h"

namespace voice {
std::vector<float> RenderPreview(const TimedProgram& program, double outputRate) {
  ym2413::Chip chip;
  const double chipRate = chip.sampleRate();
  std::vector<float> native;
  std::vector<std::int16_t> block;
  std::int64_t rendered = 0;
  auto renderTo = [&](std::int64_t end) {
    if (end <= rendered) return;
    block.resize(static_cast<std::size_t>(end - rendered));
    chip.generate(block.data(), block.size());
    for (std::int16_t s : block) native.push_back(static_cast<float>(s / 32768.0));
    rendered = end;
  };
  const auto frames = static_cast<std::int64_t>(program.size());
  for (std::int64_t n = 0; n < frames; ++n) {
    const TimedWrites& frame = program[static_cast<std::size_t>(n)];
    renderTo(ChipSampleAt(n * std::int64_t{kFrameSamples} + frame.offset, chipRate));
    for (const RegisterWrite& w : frame.writes) chip.write(w.address, w.data);
  }
  renderTo(ChipSampleAt(frames * std::int64_t{kFrameSamples}, chipRate));
  std::vector<float> out = Resample(native, chipRate, outputRate);
  out.resize(static_cast<std::size_t>(
                 std::llround(static_cast<double>(program.size()) * outputRate / 60.0)),
             0.0f);
  return out;
}

}  // namespace voice
