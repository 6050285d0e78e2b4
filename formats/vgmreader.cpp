#include "formats/vgmreader.h"

#include <cstdio>

namespace formats {
namespace {

std::string Hex(std::uint64_t value, int digits = 2) {
  char text[32];
  std::snprintf(text, sizeof text, "0x%0*llX", digits, static_cast<unsigned long long>(value));
  return text;
}

std::string VersionText(std::uint32_t bcd) {
  char text[16];
  std::snprintf(text, sizeof text, "%X.%02X", bcd >> 8, bcd & 0xFF);
  return text;
}

// The clocks of the chips other than the YM2413, with the version that
// introduced each field. A non-zero clock means the music needs that chip.
struct ClockField {
  std::uint32_t offset;
  std::uint32_t sinceVersion;
  const char* chip;
};
constexpr ClockField kOtherClocks[] = {
    {0x0C, 0x100, "SN76489"},  {0x2C, 0x110, "YM2612"},    {0x30, 0x110, "YM2151"},
    {0x38, 0x151, "SegaPCM"},  {0x40, 0x151, "RF5C68"},    {0x44, 0x151, "YM2203"},
    {0x48, 0x151, "YM2608"},   {0x4C, 0x151, "YM2610"},    {0x50, 0x151, "YM3812"},
    {0x54, 0x151, "YM3526"},   {0x58, 0x151, "Y8950"},     {0x5C, 0x151, "YMF262"},
    {0x60, 0x151, "YMF278B"},  {0x64, 0x151, "YMF271"},    {0x68, 0x151, "YMZ280B"},
    {0x6C, 0x151, "RF5C164"},  {0x70, 0x151, "PWM"},       {0x74, 0x151, "AY8910"},
    {0x80, 0x161, "GameBoy DMG"}, {0x84, 0x161, "NES APU"}, {0x88, 0x161, "MultiPCM"},
    {0x8C, 0x161, "uPD7759"},  {0x90, 0x161, "OKIM6258"},  {0x98, 0x161, "OKIM6295"},
    {0x9C, 0x161, "K051649"},  {0xA0, 0x161, "K054539"},   {0xA4, 0x161, "HuC6280"},
    {0xA8, 0x161, "C140"},     {0xAC, 0x161, "K053260"},   {0xB0, 0x161, "Pokey"},
    {0xB4, 0x161, "QSound"},   {0xB8, 0x171, "SCSP"},      {0xC0, 0x171, "WonderSwan"},
    {0xC4, 0x171, "VSU"},      {0xC8, 0x171, "SAA1099"},   {0xCC, 0x171, "ES5503"},
    {0xD0, 0x171, "ES5506"},   {0xD8, 0x171, "X1-010"},    {0xDC, 0x171, "C352"},
    {0xE0, 0x171, "GA20"},
};

// The chip a command byte writes to, for the refusal's message; null for a
// command that belongs to no chip.
const char* CommandChip(std::uint8_t op) {
  static constexpr const char* kFm[] = {
      "SN76489", "YM2413",  "YM2612", "YM2612", "YM2151", "YM2203", "YM2608", "YM2608",
      "YM2610",  "YM2610",  "YM3812", "YM3526", "Y8950",  "YMZ280B", "YMF262", "YMF262"};
  static constexpr const char* kB0[] = {
      "RF5C68",  "RF5C164", "PWM",      "GameBoy DMG", "NES APU", "MultiPCM", "uPD7759", "OKIM6258",
      "OKIM6295", "HuC6280", "K053260", "Pokey",       "WonderSwan", "SAA1099", "ES5506", "GA20"};
  static constexpr const char* kC0[] = {"SegaPCM", "RF5C68", "RF5C164", "MultiPCM", "QSound",
                                        "SCSP",    "WonderSwan", "VSU", "X1-010"};
  static constexpr const char* kD0[] = {"YMF278B", "YMF271", "K051649", "K054539",
                                        "C140",    "ES5503", "ES5506"};
  if (op == 0x4F) return "SN76489 (Game Gear stereo)";
  if (op == 0x30 || op == 0x3F) return "a second SN76489";
  if (op == 0x50 || (op >= 0x52 && op <= 0x5F)) return kFm[op - 0x50];
  if (op >= 0x80 && op <= 0x8F) return "YM2612 (PCM)";
  if (op == 0xA0) return "AY8910";
  if (op == 0xA1) return "a second YM2413";
  if (op >= 0xA2 && op <= 0xAF) return "a second chip";
  if (op >= 0xB0 && op <= 0xBF) return kB0[op - 0xB0];
  if (op >= 0xC0 && op <= 0xC8) return kC0[op - 0xC0];
  if (op >= 0xD0 && op <= 0xD6) return kD0[op - 0xD0];
  if (op == 0xE1) return "C352";
  return nullptr;
}

// What the other non-chip commands are, for the refusal's message.
const char* CommandKind(std::uint8_t op) {
  switch (op) {
    case 0x67: return "data block";
    case 0x68: return "PCM RAM write";
    case 0x90: case 0x91: case 0x92: case 0x93: case 0x94: case 0x95: return "DAC stream control";
    case 0xE0: return "PCM data seek";
    default: return nullptr;
  }
}

class Bytes {
 public:
  explicit Bytes(std::span<const std::uint8_t> file) : file_(file) {}
  std::uint32_t u32(std::size_t at) const {
    return static_cast<std::uint32_t>(file_[at]) | static_cast<std::uint32_t>(file_[at + 1]) << 8 |
           static_cast<std::uint32_t>(file_[at + 2]) << 16 |
           static_cast<std::uint32_t>(file_[at + 3]) << 24;
  }

 private:
  std::span<const std::uint8_t> file_;
};

}  // namespace

VgmSong ReadVgm(std::span<const std::uint8_t> file) {
  constexpr std::size_t kMinHeader = 0x40;
  if (file.size() < 4 || file[0] != 'V' || file[1] != 'g' || file[2] != 'm' || file[3] != ' ') {
    throw VgmError("not a VGM file (it does not start with \"Vgm \")");
  }
  if (file.size() < kMinHeader) {
    throw VgmError("truncated: " + std::to_string(file.size()) +
                   " bytes, shorter than the 64-byte header");
  }
  const Bytes bytes(file);
  VgmSong song;
  song.version = bytes.u32(0x08);
  if (song.version < 0x100 || song.version > 0x171) {
    throw VgmError("VGM version " + VersionText(song.version) +
                   " is not supported (1.00 to 1.71 are)");
  }

  // Where the file says it ends, and where the commands start.
  std::uint64_t end = file.size();
  if (const std::uint32_t eof = bytes.u32(0x04); eof != 0) {
    end = std::uint64_t{eof} + 0x04;
    if (end > file.size()) {
      throw VgmError("truncated: the header gives a length of " + std::to_string(end) +
                     " bytes, the file has " + std::to_string(file.size()));
    }
  }
  std::uint64_t dataStart = kMinHeader;
  if (song.version >= 0x150 && bytes.u32(0x34) != 0) {
    dataStart = std::uint64_t{bytes.u32(0x34)} + 0x34;
    if (dataStart < kMinHeader || dataStart >= end) {
      throw VgmError("data offset " + Hex(dataStart) + " lies outside the file's data (" +
                     Hex(kMinHeader) + " to " + Hex(end) + ")");
    }
  }
  // Header fields from the data's start on are not header fields.
  auto field = [&](std::uint32_t offset, std::uint32_t sinceVersion) -> std::uint32_t {
    if (song.version < sinceVersion || offset + 4 > dataStart) return 0;
    return bytes.u32(offset);
  };

  const std::uint32_t clock = field(0x10, 0x100);
  if ((clock & 0x3FFFFFFF) == 0) throw VgmError("no YM2413 in this file (its clock is 0)");
  if (clock & 0x80000000u) throw VgmError("the file asks for two YM2413 chips (dual-chip bit)");
  song.ym2413Clock = clock & 0x3FFFFFFF;
  for (const ClockField& other : kOtherClocks) {
    if (field(other.offset, other.sinceVersion) != 0) {
      throw VgmError(std::string("the file uses another chip: ") + other.chip + " (clock at " +
                     Hex(other.offset) + ")");
    }
  }

  std::uint64_t dataEnd = end;
  if (const std::uint32_t gd3 = field(0x14, 0x100); gd3 != 0) {
    const std::uint64_t at = std::uint64_t{gd3} + 0x14;
    if (at < dataStart || at >= end) {
      throw VgmError("GD3 offset " + Hex(at) + " lies outside the file's data (" +
                     Hex(dataStart) + " to " + Hex(end) + ")");
    }
    dataEnd = at;
  }
  if (const std::uint32_t extra = field(0xBC, 0x170); extra != 0) {
    const std::uint64_t at = std::uint64_t{extra} + 0xBC;
    if (at + 4 > end) throw VgmError("extra header offset " + Hex(at) + " lies outside the file");
  }
  std::uint64_t loopAt = 0;
  if (const std::uint32_t loop = field(0x1C, 0x100); loop != 0) {
    loopAt = std::uint64_t{loop} + 0x1C;
    if (loopAt < dataStart || loopAt >= dataEnd) {
      throw VgmError("loop offset " + Hex(loopAt) + " lies outside the commands (" +
                     Hex(dataStart) + " to " + Hex(dataEnd) + ")");
    }
  }

  std::uint64_t pos = dataStart;
  std::uint64_t now = 0;
  auto need = [&](std::uint64_t count, std::uint8_t op) {
    if (pos + count > dataEnd) {
      throw VgmError("truncated: command " + Hex(op) + " at offset " + Hex(pos, 4) +
                     " runs past the end of the data");
    }
  };
  for (;;) {
    if (pos >= dataEnd) {
      throw VgmError("truncated: the commands end at offset " + Hex(dataEnd, 4) +
                     " without an end command (0x66)");
    }
    if (loopAt != 0 && pos == loopAt) {
      song.hasLoop = true;
      song.loopSample = now;
      song.loopWrite = song.writes.size();
    }
    const std::uint8_t op = file[pos];
    if (op == 0x66) break;
    if (op == 0x51) {
      need(3, op);
      song.writes.push_back({now, {file[pos + 1], file[pos + 2]}});
      pos += 3;
    } else if (op == 0x61) {
      need(3, op);
      now += static_cast<std::uint64_t>(file[pos + 1]) | static_cast<std::uint64_t>(file[pos + 2]) << 8;
      pos += 3;
    } else if (op == 0x62) {
      now += 735;
      ++pos;
    } else if (op == 0x63) {
      now += 882;
      ++pos;
    } else if (op >= 0x70 && op <= 0x7F) {
      now += (op & 0x0F) + 1u;
      ++pos;
    } else if (const char* chip = CommandChip(op)) {
      throw VgmError(std::string("the file uses another chip: ") + chip + " (command " + Hex(op) +
                     " at offset " + Hex(pos, 4) + ")");
    } else if (const char* kind = CommandKind(op)) {
      throw VgmError(std::string("a ") + kind + " (command " + Hex(op) + " at offset " +
                     Hex(pos, 4) + ") has no place in YM2413 music");
    } else {
      throw VgmError("unknown command " + Hex(op) + " at offset " + Hex(pos, 4));
    }
  }
  if (loopAt != 0 && !song.hasLoop) {
    throw VgmError("loop offset " + Hex(loopAt, 4) + " does not point at a command");
  }
  song.totalSamples = now;
  return song;
}

std::uint64_t PerformanceSamples(const VgmSong& song, unsigned loops) {
  if (!song.hasLoop) return song.totalSamples;
  return song.totalSamples + static_cast<std::uint64_t>(loops) * (song.totalSamples - song.loopSample);
}

bool VgmPerformanceCursor::next(ym2413::TimedWrite* write) {
  if (index_ == song_.writes.size()) {
    if (!song_.hasLoop || pass_ == loops_ || song_.loopWrite >= song_.writes.size()) return false;
    ++pass_;
    index_ = song_.loopWrite;
  }
  *write = song_.writes[index_++];
  write->sample += pass_ * (song_.totalSamples - song_.loopSample);
  return true;
}

ym2413::WriteSequence Unroll(const VgmSong& song, unsigned loops) {
  ym2413::WriteSequence performance;
  performance.samples = PerformanceSamples(song, loops);
  VgmPerformanceCursor cursor(song, loops);
  for (ym2413::TimedWrite w; cursor.next(&w);) performance.writes.push_back(w);
  return performance;
}

}  // namespace formats
