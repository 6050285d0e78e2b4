#include "formats/pitchtrack.h"

#include <algorithm>

namespace formats {

std::vector<std::uint8_t> EncodePitchTrack(std::span<const std::uint16_t> pitches) {
  std::vector<std::uint8_t> bytes(pitches.size() * kPitchRecordBytes, 0);
  for (std::size_t n = 0; n < pitches.size(); ++n) {
    std::uint8_t* field = bytes.data() + n * kPitchRecordBytes + kPitchFieldOffset;
    field[0] = static_cast<std::uint8_t>(pitches[n] & 0xFF);
    field[1] = static_cast<std::uint8_t>(pitches[n] >> 8);
  }
  return bytes;
}

std::vector<std::uint16_t> DecodePitchTrack(std::span<const std::uint8_t> bytes) {
  std::vector<std::uint16_t> pitches(bytes.size() / kPitchRecordBytes);
  for (std::size_t n = 0; n < pitches.size(); ++n) {
    const std::uint8_t* field = bytes.data() + n * kPitchRecordBytes + kPitchFieldOffset;
    pitches[n] = static_cast<std::uint16_t>(field[0] | (field[1] << 8));
  }
  return pitches;
}

void WritePitchTrack(std::span<const std::uint16_t> pitches,
                     const std::function<void(std::span<const std::uint8_t>)>& put, std::size_t pieceFrames) {
  pieceFrames = std::max<std::size_t>(pieceFrames, 1);
  for (std::size_t from = 0; from < pitches.size(); from += pieceFrames) {
    put(EncodePitchTrack(pitches.subspan(from, std::min(pieceFrames, pitches.size() - from))));
  }
}

}  // namespace formats
