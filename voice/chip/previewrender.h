// Plays a chip program on our YM2413 emulation.
#pragma once

#include <span>
#include <vector>

#include "voice/chip/schedule.h"

namespace voice {

// Renders the program: frame n's writes take effect at chip sample
// ChipSampleAt(735 n + offset), and the chip runs at its own rate
// (clock / 72) to the end of the last frame. The result is the chip's output
// (full scale -1..1) resampled to `outputRate`, exactly frames / 60 s long.
std::vector<float> RenderPreview(const TimedProgram& program, double outputRate);

}  // namespace voice
