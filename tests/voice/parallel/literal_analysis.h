// Plain, one-thread versions of the frame analyses that run over several
// threads or take shortcuts in the product: what they must equal bit for bit.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "voice/pitch/pitchtracker.h"
#include "voice/unvoiced/bandlevels.h"

namespace literal {

// yinfast over every frame in order, one detector sliding over the whole
// signal.
std::vector<voice::PitchEstimate> EstimatePitch(std::span<const float> samples);

// A stretch's band powers through aubio_fft_do (magnitudes and phases).
voice::BandPowers BandPowers(std::span<const float> samples, int length,
                             double sampleRate);

} // namespace literal
