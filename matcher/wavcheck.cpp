// WAV validation: the chunk walk over the first 1024 bytes and the format
// rules, in the order that decides which message a file gets.
#include "matcher/wavcheck.h"

#include <algorithm>
#include <cstring>

namespace matcher {
namespace {

constexpr const char* kCannotHandle = "このファイルは扱えません";
constexpr const char* kBadDataLength = "データ長が正しくありません";
constexpr const char* kNot44100 = "44100Hzではありません";
constexpr const char* kNotMono16 = "モノラル 16bitではありません";

// Chunk headers are looked for only in this many leading bytes.
constexpr std::int64_t kSearchWindow = 1024;

std::uint32_t ReadU32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

std::uint16_t ReadU16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}

// The start of the chunk after the one at pos: its header, its body and, for
// a body of odd size, the pad byte that RIFF puts after it. 64-bit, so a
// huge size walks past the limit instead of wrapping round.
std::int64_t NextChunk(const std::uint8_t* wav, std::int64_t pos) {
  const std::uint32_t size = ReadU32(wav + pos + 4);
  return pos + 8 + static_cast<std::int64_t>(size) + (size & 1u);
}

}  // namespace

bool FindChunk(const std::uint8_t* wav, std::int64_t& pos, std::int64_t limit,
               const char (&id)[5]) {
  while (pos < limit) {
    if (std::memcmp(wav + pos, id, 4) == 0) return true;
    pos = NextChunk(wav, pos);
  }
  return false;
}

std::string ValidateWav(const std::uint8_t* wav, std::int32_t length, WavData* out) {
  // Every read below lies before min(length, 1024) + 24 (kWavHeadBytes),
  // inside the file or its zero tail.
  static_assert(kSearchWindow + 24 == kWavHeadBytes);
  const std::int64_t limit = std::min<std::int64_t>(length, kSearchWindow);
  if (limit < 16) return kCannotHandle;

  std::int64_t wave = 4;
  while (wave < limit && std::memcmp(wav + wave, "WAVE", 4) != 0) ++wave;
  if (wave >= limit) return kCannotHandle;

  std::int64_t fmt = wave + 4;
  if (!FindChunk(wav, fmt, limit, "fmt ")) return kCannotHandle;
  std::int64_t data = NextChunk(wav, fmt);
  if (!FindChunk(wav, data, limit, "data")) return kCannotHandle;

  const std::uint16_t formatTag = ReadU16(wav + fmt + 8);
  const std::uint16_t channels = ReadU16(wav + fmt + 10);
  const std::uint32_t sampleRate = ReadU32(wav + fmt + 12);
  const std::uint16_t bits = ReadU16(wav + fmt + 22);
  if (formatTag != 1 || (channels != 1 && channels != 2) || (bits != 8 && bits != 16)) {
    return kCannotHandle;
  }

  const std::uint32_t declared = ReadU32(wav + data + 4);
  const std::int64_t available = static_cast<std::int64_t>(length) - (data + 8);
  if (static_cast<std::int64_t>(declared) > available) return kBadDataLength;
  if (sampleRate != 44100) return kNot44100;
  if (bits / 8 + channels * 2 != 4) return kNotMono16;

  out->firstSample = data + 8;
  out->dataBytes = declared;
  out->blockSize = channels * bits / 8;
  return "";
}

}  // namespace matcher
