#include "formats/resultfile.h"

#include <stdexcept>

namespace formats {
namespace {

std::int32_t ReadInt32(const std::uint8_t* p) {
  const std::uint32_t u = std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) |
                          (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[3]} << 24);
  return static_cast<std::int32_t>(u);
}

void WriteInt32(std::uint8_t* p, std::int32_t v) {
  const auto u = static_cast<std::uint32_t>(v);
  p[0] = static_cast<std::uint8_t>(u);
  p[1] = static_cast<std::uint8_t>(u >> 8);
  p[2] = static_cast<std::uint8_t>(u >> 16);
  p[3] = static_cast<std::uint8_t>(u >> 24);
}

}  // namespace

std::vector<FrameChoice> DecodeResults(std::span<const std::uint8_t> bytes) {
  if (bytes.size() % kResultRecordBytes != 0) {
    throw std::runtime_error("result file length " + std::to_string(bytes.size()) +
                             " is not a multiple of 16 bytes");
  }
  std::vector<FrameChoice> frames(bytes.size() / kResultRecordBytes);
  for (std::size_t n = 0; n < frames.size(); ++n) {
    const std::uint8_t* r = bytes.data() + n * kResultRecordBytes;
    FrameChoice& f = frames[n];
    f.tone = ReadInt32(r);
    f.pitch = ReadInt32(r + 4);
    f.gain = ReadInt32(r + 8);
    f.variant = ReadInt32(r + 12);
    // The converter's ranges: the gain ladder's steps run up to 7922, and
    // the pitch is the pitch track's (16 bits) or twice it, for tones whose
    // number is a multiple of 16.
    const std::int32_t highestPitch = f.tone % 16 == 0 ? 2 * 65535 : 65535;
    if (f.tone < 0 || f.tone > 16383 || f.variant < 0 || f.variant > 15 || f.pitch < 0 ||
        f.pitch > highestPitch || f.gain < 0 || f.gain > kHighestGain) {
      throw std::runtime_error("result record " + std::to_string(n) +
                               " is out of range (tone " + std::to_string(f.tone) +
                               ", pitch " + std::to_string(f.pitch) + ", gain " +
                               std::to_string(f.gain) + ", variant " +
                               std::to_string(f.variant) + ")");
    }
  }
  return frames;
}

std::vector<std::uint8_t> EncodeResults(std::span<const FrameChoice> frames) {
  std::vector<std::uint8_t> bytes(frames.size() * kResultRecordBytes);
  for (std::size_t n = 0; n < frames.size(); ++n) {
    std::uint8_t* r = bytes.data() + n * kResultRecordBytes;
    WriteInt32(r, frames[n].tone);
    WriteInt32(r + 4, frames[n].pitch);
    WriteInt32(r + 8, frames[n].gain);
    WriteInt32(r + 12, frames[n].variant);
  }
  return bytes;
}

}  // namespace formats
