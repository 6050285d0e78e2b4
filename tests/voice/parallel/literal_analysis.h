// Plain, one-thread versions of the frame analyses that run over several
// threads or take shortcuts in the product: what they must equal bit for bit.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "formats/noisetrack.h"
#include "voice/pitch/pitchtracker.h"
#include "voice/unvoiced/bandlevels.h"

namespace literal {

// yinfast over every frame in order, one detector sliding over the whole
// signal.
std::vector<voice::PitchEstimate> EstimatePitch(std::span<const float> samples);

// A stretch's band powers through aubio_fft_do (magnitudes and phases).
voice::BandPowers BandPowers(std::span<const float> samples, int length,
                             double sampleRate);

// A voiced frame's harmonic peaks, each projection's cosines and sines
// computed as it sums (no basis shared between frames).
std::array<formats::HarmonicPeak, formats::kHarmonicPeaks>
FindHarmonicPeaks(std::span<const float> frame, double pitchHz, double frameLevelDb);

} // namespace literal
