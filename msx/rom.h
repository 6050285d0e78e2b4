// The speech cartridge: the replayer (msx/replayer.asm) followed by the
// stream of a VGM's writes (msx/stream.h).
//
//   plain, 16 KB: 0x0000 replayer, then the stream, to 0x3FFF (0x4000-0x7FFF
//                 on the machine); for short speech
//   ASCII8 mapper: bank 0 the replayer (0x4000-0x5FFF), the stream from
//                 bank 1 on, each bank in turn seen at 0x6000-0x7FFF; the
//                 size a power of two from 32 KB to 2 MB (256 banks)
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "formats/vgmreader.h"

namespace msx {

inline constexpr std::size_t kPlainRomBytes = 16 * 1024;
inline constexpr std::size_t kBankBytes = 8 * 1024;
inline constexpr std::size_t kMaxRomBytes = 2 * 1024 * 1024;

// A VGM the cartridge cannot carry (too long, another clock); what() says why.
class RomError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

enum class RomType { kPlain, kAscii8 };

// The name openMSX knows the layout by (-romtype NAME).
const char* RomTypeName(RomType type);

struct Rom {
  RomType type = RomType::kPlain;
  std::vector<std::uint8_t> bytes;
  std::size_t streamBytes = 0;
  std::size_t frames = 0;   // 60 Hz frames played, up to the end
  std::size_t writes = 0;
  std::size_t delayed = 0;  // writes put in a later frame (see msx/stream.h)
};

// The cartridge playing the song's writes straight through (its loop not
// taken), plain when it fits 16 KB, else ASCII8. Throws RomError for a
// YM2413 clock more than 1% off the MSX's 3579545 Hz (it would play at
// another pitch) or a stream larger than 2 MB holds.
Rom BuildRom(const formats::VgmSong& song);

}  // namespace msx
