// Sample-rate conversion with libsamplerate's best sinc converter.
#pragma once

#include <span>
#include <vector>

namespace voice {

// Resamples mono samples from `fromRate` to `toRate`. Returns the input
// unchanged when the rates are equal. Throws std::runtime_error on failure.
std::vector<float> Resample(std::span<const float> samples, double fromRate, double toRate);

}  // namespace voice
