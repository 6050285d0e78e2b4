// Reading any audio file libsndfile understands, and writing 16-bit mono WAV.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace voice {

struct MonoAudio {
  double sampleRate = 0;
  std::vector<float> samples;  // full scale is -1..1; channels averaged
};

// Reads a sound file of any rate and channel count; channels are averaged.
// Throws std::runtime_error with libsndfile's reason on failure.
MonoAudio ReadMonoAudio(const std::string& path);

// Writes a mono 16-bit PCM WAV, all or nothing (see WriteFileAtomically).
void WriteWav16(const std::string& path, int sampleRate, std::span<const std::int16_t> samples);

// Converts to 16-bit with rounding to nearest and clipping at full scale.
std::vector<std::int16_t> ToInt16(std::span<const float> samples);

}  // namespace voice
