#include "formats/noisetrack.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

namespace voice {
namespace {

constexpr std::uint8_t kMagic[4] = {'Y', 'V', 'N', 'S'};
constexpr std::uint8_t kNoiseFlag = 0x01;

void Put16(std::uint8_t* p, std::uint16_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}
std::uint16_t Get16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
std::uint32_t Get32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) |
         (std::uint32_t{p[3]} << 24);
}

void PutLevel(std::uint8_t* p, double db) {
  const double clamped = std::clamp(db, kNoiseFloorDb, kNoiseCeilingDb);
  Put16(p, static_cast<std::uint16_t>(static_cast<std::int16_t>(std::lround(clamped * 100.0))));
}

double GetLevel(const std::uint8_t* p, std::size_t frame) {
  const auto centi = static_cast<std::int16_t>(Get16(p));
  if (centi < kNoiseFloorDb * 100 || centi > kNoiseCeilingDb * 100) {
    throw std::runtime_error("noise track: frame " + std::to_string(frame) + " has level " +
                             std::to_string(centi / 100.0) + " dB, outside " +
                             std::to_string(static_cast<int>(kNoiseFloorDb)) + ".." +
                             std::to_string(static_cast<int>(kNoiseCeilingDb)) + " dB");
  }
  return centi / 100.0;
}

}  // namespace

std::vector<std::uint8_t> EncodeNoiseTrack(std::span<const NoiseFrame> frames) {
  std::vector<std::uint8_t> bytes(kNoiseHeaderBytes + frames.size() * kNoiseRecordBytes, 0);
  std::copy(std::begin(kMagic), std::end(kMagic), bytes.begin());
  Put16(&bytes[4], kNoiseVersion);
  Put16(&bytes[6], kNoiseBands);
  const auto n = static_cast<std::uint32_t>(frames.size());
  for (int i = 0; i < 4; ++i) bytes[8 + i] = static_cast<std::uint8_t>(n >> (8 * i));
  Put16(&bytes[12], kNoiseRecordBytes);
  for (std::size_t f = 0; f < frames.size(); ++f) {
    std::uint8_t* r = &bytes[kNoiseHeaderBytes + f * kNoiseRecordBytes];
    r[0] = frames[f].noise ? kNoiseFlag : 0;
    PutLevel(r + 2, frames[f].levelDb);
    for (int b = 0; b < kNoiseBands; ++b) PutLevel(r + 4 + 2 * b, frames[f].bandDb[b]);
  }
  return bytes;
}

std::vector<NoiseFrame> DecodeNoiseTrack(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < kNoiseHeaderBytes || !std::equal(std::begin(kMagic), std::end(kMagic), bytes.begin())) {
    throw std::runtime_error("not a noise track (no \"YVNS\" header)");
  }
  const std::uint16_t version = Get16(&bytes[4]);
  if (version != kNoiseVersion) {
    throw std::runtime_error("noise track version " + std::to_string(version) +
                             " is not supported (this program reads version " +
                             std::to_string(kNoiseVersion) + ")");
  }
  const std::uint16_t bands = Get16(&bytes[6]);
  const std::uint16_t recordBytes = Get16(&bytes[12]);
  if (bands != kNoiseBands || recordBytes != kNoiseRecordBytes || Get16(&bytes[14]) != 0) {
    throw std::runtime_error("noise track: " + std::to_string(bands) + " bands in " +
                             std::to_string(recordBytes) +
                             "-byte records; this program reads 8 bands in 20-byte records");
  }
  const std::uint64_t frames = Get32(&bytes[8]);
  const std::uint64_t expected = kNoiseHeaderBytes + frames * kNoiseRecordBytes;
  if (bytes.size() != expected) {
    throw std::runtime_error("noise track: " + std::to_string(frames) + " frames need " +
                             std::to_string(expected) + " bytes, the file has " +
                             std::to_string(bytes.size()) +
                             (bytes.size() < expected ? " (cut short)" : ""));
  }
  std::vector<NoiseFrame> out(static_cast<std::size_t>(frames));
  for (std::size_t f = 0; f < out.size(); ++f) {
    const std::uint8_t* r = &bytes[kNoiseHeaderBytes + f * kNoiseRecordBytes];
    if ((r[0] & ~kNoiseFlag) != 0 || r[1] != 0) {
      throw std::runtime_error("noise track: frame " + std::to_string(f) +
                               " has unknown flags set");
    }
    out[f].noise = (r[0] & kNoiseFlag) != 0;
    out[f].levelDb = GetLevel(r + 2, f);
    for (int b = 0; b < kNoiseBands; ++b) out[f].bandDb[b] = GetLevel(r + 4 + 2 * b, f);
  }
  return out;
}

}  // namespace voice
