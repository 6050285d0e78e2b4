// The WAV files we write: 16-bit PCM, mono, with the canonical 44-byte header
// (RIFF, "fmt " of 16 bytes, "data"), little-endian. Bytes out, no I/O: the
// files go to disk through the one writer (shell/safewrite.h).
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace formats {

inline constexpr std::size_t kWavHeaderBytes = 44;

// The header followed by the samples. Throws std::length_error when the
// samples do not fit a RIFF file (4 GiB).
std::vector<std::uint8_t> Wav16Bytes(int sampleRate, std::span<const std::int16_t> samples);

// The most samples such a file holds: its RIFF size field counts 36 header
// bytes and the data in 32 bits.
inline constexpr std::uint64_t kWav16MaxSamples = (std::uint64_t{0xFFFFFFFF} - 36) / 2;

// The header alone, for a file whose `sampleCount` samples (16-bit
// little-endian) are written after it a piece at a time. Throws
// std::length_error past kWav16MaxSamples.
std::vector<std::uint8_t> Wav16Header(int sampleRate, std::uint64_t sampleCount);

// Samples as they follow the header (16-bit little-endian), added to *bytes.
void AppendWav16Samples(std::span<const std::int16_t> samples, std::vector<std::uint8_t>* bytes);

}  // namespace formats
