#include "formats/wav.h"

#include <stdexcept>

namespace formats {

std::vector<std::uint8_t> Wav16Bytes(int sampleRate, std::span<const std::int16_t> samples) {
  // The RIFF size field counts 36 header bytes and the data.
  if (samples.size() > (std::uint64_t{0xFFFFFFFF} - 36) / 2) {
    throw std::length_error("more samples than a WAV file can hold");
  }
  const auto dataBytes = static_cast<std::uint32_t>(samples.size() * 2);
  std::vector<std::uint8_t> bytes(kWavHeaderBytes + std::size_t{dataBytes});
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
  for (std::int16_t s : samples) put(static_cast<std::uint16_t>(s), 2);
  return bytes;
}

}  // namespace formats
