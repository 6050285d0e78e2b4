// Locates the samples of a loaded WAV file and refuses every format but
// 44100 Hz mono 16-bit PCM.
#pragma once

#include <cstdint>
#include <string>

namespace matcher {

struct WavData {
  std::int64_t firstSample = 0;  // byte position of the first sample
  std::uint32_t dataBytes = 0;   // declared data length, never beyond the file
  std::int32_t blockSize = 0;    // channels * bits / 8, 2 for every accepted file
};

// Walks chunks from pos while pos < limit; on success pos is the start of the
// chunk whose identifier is id. A chunk of odd size is followed by one pad byte.
bool FindChunk(const std::uint8_t* wav, std::int64_t& pos, std::int64_t limit,
               const char (&id)[5]);

// Every read of the checks lies before min(length, 1024) + 24: the file's
// first bytes decide, and the samples are never touched.
inline constexpr std::int32_t kWavHeadBytes = 1024 + 24;

// wav holds the file's first min(length, kWavHeadBytes) bytes or more (all
// length of them, for a whole load) followed by at least 4096 zero bytes,
// length being the file's: a file too long to hold is checked from its head
// alone, with the result of the whole. Returns the refusal message, or ""
// and fills *out.
std::string ValidateWav(const std::uint8_t* wav, std::int32_t length, WavData* out);

}  // namespace matcher
