#include "msx/rom.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "msx/replayercode.h"
#include "msx/stream.h"

namespace msx {

namespace {

// The replayer's parameter block (msx/replayer.asm, at 0x4010).
constexpr std::size_t kMagicOffset = 0x10;    // "YVS" and the format, 1
constexpr std::size_t kStreamOffset = 0x14;   // address of the stream, little-endian
constexpr std::size_t kBankOffset = 0x16;     // bank first mapped at 0x6000
constexpr std::size_t kMapperOffset = 0x17;   // 0 plain, 1 ASCII8
constexpr std::uint16_t kRomBase = 0x4000;
constexpr std::uint16_t kWindow = 0x6000;

std::vector<std::uint8_t> CodeWithParameters(std::uint16_t streamAddress, std::uint8_t bank,
                                             bool mapper) {
  const std::span<const std::uint8_t> code = ReplayerCode();
  static constexpr std::uint8_t kMagic[4] = {'Y', 'V', 'S', 1};
  if (code.size() < 0x20 || std::memcmp(code.data() + kMagicOffset, kMagic, 4) != 0 ||
      code.size() > kBankBytes) {
    throw std::logic_error("the assembled replayer does not have the parameter block this writer fills");
  }
  std::vector<std::uint8_t> out(code.begin(), code.end());
  out[kStreamOffset] = static_cast<std::uint8_t>(streamAddress & 0xFF);
  out[kStreamOffset + 1] = static_cast<std::uint8_t>(streamAddress >> 8);
  out[kBankOffset] = bank;
  out[kMapperOffset] = mapper ? 1 : 0;
  return out;
}

}  // namespace

const char* RomTypeName(RomType type) { return type == RomType::kPlain ? "Normal" : "ASCII8"; }

Rom BuildRom(const formats::VgmSong& song) {
  if (std::abs(static_cast<double>(song.ym2413Clock) - kCpuClock) > 0.01 * kCpuClock) {
    throw RomError("the VGM's YM2413 clock is " + std::to_string(song.ym2413Clock) +
                   " Hz; an MSX runs its chip at 3579545 Hz, so this music would play at another pitch");
  }
  const Stream stream = EncodeStream(song.writes, song.totalSamples);
  Rom rom;
  rom.streamBytes = stream.bytes.size();
  rom.frames = stream.frames;
  rom.writes = stream.writes;
  rom.delayed = stream.delayed;

  const std::size_t codeBytes = ReplayerCode().size();
  if (codeBytes + stream.bytes.size() <= kPlainRomBytes) {
    rom.type = RomType::kPlain;
    rom.bytes = CodeWithParameters(static_cast<std::uint16_t>(kRomBase + codeBytes), 0, false);
    rom.bytes.insert(rom.bytes.end(), stream.bytes.begin(), stream.bytes.end());
    rom.bytes.resize(kPlainRomBytes, 0xFF);
    return rom;
  }
  const std::size_t needed = kBankBytes + stream.bytes.size();
  if (needed > kMaxRomBytes) {
    const double secondsPerByte = static_cast<double>(stream.frames) / kFrameRate /
                                  static_cast<double>(stream.bytes.size());
    throw RomError("the stream takes " + std::to_string(stream.bytes.size()) +
                   " bytes; a 2 MB cartridge holds about " +
                   std::to_string(static_cast<int>((kMaxRomBytes - kBankBytes) * secondsPerByte)) +
                   " seconds of this VGM (" +
                   std::to_string(static_cast<int>(stream.frames / kFrameRate)) + " s)");
  }
  rom.type = RomType::kAscii8;
  std::size_t size = 32 * 1024;
  while (size < needed) size *= 2;
  rom.bytes = CodeWithParameters(kWindow, 1, true);
  rom.bytes.resize(kBankBytes, 0xFF);
  rom.bytes.insert(rom.bytes.end(), stream.bytes.begin(), stream.bytes.end());
  rom.bytes.resize(size, 0xFF);
  return rom;
}

}  // namespace msx
