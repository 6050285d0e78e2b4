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

}  // namespace formats
