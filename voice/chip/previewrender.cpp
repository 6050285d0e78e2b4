#include "voice/chip/previewrender.h"

#include <cmath>
#include <cstdint>
#include <stdexcept>

#include "formats/pitchtrack.h"
#include "ym2413/playback.h"
#include "ym2413/ym2413.h"

namespace voice {
std::vector<float> RenderAsPlayed(const ym2413::WriteSequence& program) {
  // The one sound path: the writes at the 44100 Hz times a VGM file stores
  // them at, played exactly as yv_render plays that file.
  return ym2413::RenderWrites(program.writes, program.samples, ym2413::kStandardClockHz,
                              formats::kSampleRate);
}

void StreamAsPlayed(const ym2413::WriteSequence& program,
                    const std::function<void(std::span<const float>)>& sink) {
  std::size_t next = 0;
  ym2413::StreamWrites(
      [&](ym2413::TimedWrite* w) {
        if (next >= program.writes.size()) return false;
        *w = program.writes[next++];
        return true;
      },
      program.samples, ym2413::kStandardClockHz, formats::kSampleRate, sink);
}

std::vector<float> RenderPreview(const ym2413::WriteSequence& program, double outputRate) {
  if (outputRate != formats::kSampleRate) {
    throw std::invalid_argument("the preview renders at 44100 Hz only");
  }
  std::vector<float> out = RenderAsPlayed(program);
  // This function's unit: one chip unit is 1/32768.
  for (float& s : out) s = static_cast<float>(s * (510.0 / 32768.0));
  return out;
}

}  // namespace voice
