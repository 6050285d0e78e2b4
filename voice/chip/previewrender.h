// Plays a chip program on our YM2413 emulation.
#pragma once

#include <functional>
#include <span>
#include <vector>

#include "ym2413/timedwrites.h"

namespace voice {

// Renders the program exactly as yv_render plays the VGM file exported from
// it (ym2413::RenderWrites): the writes of frame n's instant at `offset`
// at 44100 Hz sample 735 n + offset, the chip at the standard clock. The result is the chip's output
// with one chip unit = 1/32768 (a full channel peaks at 255/32768), at
// `outputRate`, which must be 44100; exactly frames / 60 s long. Times
// 32768/510 it is yv_render's output before rounding to 16 bits.
std::vector<float> RenderPreview(const ym2413::WriteSequence& program, double outputRate);

// The same rendering in yv_render's unit (a full channel peaks at 0.5):
// rounded to 16 bits, sample for sample what yv_render writes.
std::vector<float> RenderAsPlayed(const ym2413::WriteSequence& program);

// RenderAsPlayed delivered a piece at a time (ym2413::StreamWrites): the
// same samples, program.samples in all, to sink in order, in pieces of a
// few thousand; memory that of a piece whatever the length.
void StreamAsPlayed(const ym2413::WriteSequence& program,
                    const std::function<void(std::span<const float>)>& sink);

}  // namespace voice
