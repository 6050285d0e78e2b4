#include "formats/wav.h"

#include <stdexcept>

namespace formats {

std::vector<std::uint8_t> Wav16Header(int sampleRate, std::uint64_t sampleCount) {
  if (sampleCount > kWav16MaxSamples) throw std::length_error("more samples than a WAV file can hold");
  const auto dataBytes = static_cast<std::uint32_t>(sampleCount * 2);
  std::vector<std::uint8_t> bytes(kWavHeaderBytes);
  std::size_t at = 0;
  auto put = [&](std::uint32_t value, int size) {
    for (int k = 0; k < size; ++k) bytes[at++] = static_cast<std::uint8_t>(value >> (8 * k));
  };
  auto tag = [&](const char (&text)[5]) {
    for (int k = 0; k < 4; ++k) bytes[at++] = static_cast<std::uint8_t>(text[k]);
  };
  const auto rate = static_cast<std::uint32_t>(sampleRate);
  tag("RIFF");
  put(36 + dataBytes, 4);
  tag("WAVE");
  tag("fmt ");
  put(16, 4);
  put(1, 2);  // PCM
  put(1, 2);  // mono
  put(rate, 4);
  put(rate * 2, 4);  // bytes per second
  put(2, 2);         // bytes per frame
  put(16, 2);        // bits per sample
  tag("data");
  put(dataBytes, 4);
  return bytes;
}

std::vector<std::uint8_t> Wav16Bytes(int sampleRate, std::span<const std::int16_t> samples) {
  std::vector<std::uint8_t> bytes = Wav16Header(sampleRate, samples.size());
  AppendWav16Samples(samples, &bytes);
  return bytes;
}

void AppendWav16Samples(std::span<const std::int16_t> samples, std::vector<std::uint8_t>* bytes) {
  std::size_t at = bytes->size();
  bytes->resize(at + 2 * samples.size());
  for (std::int16_t s : samples) {
    const auto u = static_cast<std::uint16_t>(s);
    (*bytes)[at++] = static_cast<std::uint8_t>(u);
    (*bytes)[at++] = static_cast<std::uint8_t>(u >> 8);
  }
}

}  // namespace formats
