// The log-spectral distance as first written: one pair of signals at a time,
// both spectra through aubio_fft_do (magnitudes and phases), one thread.
#pragma once

#include <span>
#include <vector>

namespace literal {

std::vector<double> LogSpectralDistance(std::span<const float> a, std::span<const float> b);

}  // namespace literal
