// VGM files (version 1.51) for a YM2413 alone.
//
// Layout written: a 0x80-byte header ("Vgm ", EOF offset, version 0x151,
// YM2413 clock 3579545 at 0x10, GD3 offset, total samples, rate 60, data
// offset 0x4C at 0x34 so the data starts at 0x80), then per frame its
// register writes as commands 0x51 aa dd followed by 0x62 (wait 735 samples
// = 1/60 s); a frame whose writes come at later instants waits for each with
// 0x61 (0x61 offset, the writes, ..., 0x61 up to 735), so that every frame
// spans exactly 735 samples. Then 0x66, then the GD3 tag if one is given.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "ym2413/timedwrites.h"

namespace formats {

inline constexpr std::uint32_t kVgmVersion = 0x151;
inline constexpr std::uint32_t kVgmYm2413Clock = 3579545;
inline constexpr std::uint32_t kVgmHeaderBytes = 0x80;
inline constexpr std::uint32_t kVgmSamplesPerFrame = 735;

// The GD3 tag's English fields (the Japanese ones are left empty). UTF-8.
struct Gd3Tag {
  std::string trackName;
  std::string gameName;
  std::string systemName = "YM2413";
  std::string author;
  std::string releaseDate;
  std::string creator;
  std::string notes;
};

// The whole VGM file for the given frames' register writes.
// The sequence lasts a whole number of frames and its writes, in time
// order, fall within it; throws std::invalid_argument otherwise.
// Throws std::invalid_argument too for a file past the format's 32-bit
// offsets (4 GiB).
std::vector<std::uint8_t> BuildVgm(const ym2413::WriteSequence& sequence,
                                   const std::optional<Gd3Tag>& tag);

// The same bytes a piece at a time, for a file written as it is made rather
// than held: put gets the 0x80-byte header alone, then the commands in pieces
// of about pieceBytes, then the rest. The header's sizes are counted by a
// first pass over the sequence that keeps nothing. Every refusal comes
// before the first piece.
void WriteVgm(const ym2413::WriteSequence& sequence, const std::optional<Gd3Tag>& tag,
              const std::function<void(std::span<const std::uint8_t>)>& put,
              std::size_t pieceBytes = std::size_t{1} << 16);

// UTF-8 to UTF-16LE code units (invalid bytes become U+FFFD).
std::u16string Utf8ToUtf16(const std::string& text);

}  // namespace formats
