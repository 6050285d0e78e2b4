#include "voice/chip/previewrender.h"

#include <cmath>
#include <cstdint>
#include <stdexcept>

#include "formats/pitchtrack.h"
#include "ym2413/playback.h"
#include "ym2413/ym2413.h"

namespace voice {
std::vector<float> RenderAsPlayed(const formats::TimedProgram& program) {
  // The one sound path: the writes at the 44100 Hz times a VGM file stores
  // them at, played exactly as yv_render plays that file.
  std::vector<ym2413::TimedWrite> writes;
  for (std::size_t n = 0; n < program.size(); ++n) {
    for (const formats::TimedWrites& instant : program[n]) {
      const std::uint64_t at =
          n * std::uint64_t{formats::kFrameSamples} + static_cast<std::uint64_t>(instant.offset);
      for (const ym2413::RegisterWrite& w : instant.writes)
        writes.push_back({at, w});
    }
  }
  const auto samples = static_cast<std::uint64_t>(program.size()) * formats::kFrameSamples;
  return ym2413::RenderWrites(writes, samples, ym2413::kStandardClockHz, formats::kSampleRate);
}

std::vector<float> RenderPreview(const formats::TimedProgram& program, double outputRate) {
  if (outputRate != formats::kSampleRate) {
    throw std::invalid_argument("the preview renders at 44100 Hz only");
  }
  std::vector<float> out = RenderAsPlayed(program);
  // This function's unit: one chip unit is 1/32768.
  for (float& s : out) s = static_cast<float>(s * (510.0 / 32768.0));
  return out;
}

}  // namespace voice
