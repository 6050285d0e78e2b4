// Reading VGM files (versions 1.00 to 1.71) that drive one YM2413.
//
// The byte layout read (all values little-endian; offsets "relative" count
// from the field's own position):
//
//   0x00 "Vgm "            0x04 EOF offset (relative)   0x08 version (BCD)
//   0x0C SN76489 clock     0x10 YM2413 clock            0x14 GD3 offset (relative)
//   0x18 total samples     0x1C loop offset (relative)  0x20 loop samples
//   0x24 rate (1.01)       0x2C YM2612 / 0x30 YM2151 clocks (1.10)
//   0x34 data offset (relative, 1.50; before 1.50 the data starts at 0x40)
//   0x38 .. 0xE0           the clocks of the other chips (1.51, 1.61, 1.71)
//
// Header bytes at or past the data's start read as zero. A clock's top bit
// asks for a second chip of that type. After the header come commands, one
// byte each followed by their operands; those for the YM2413 alone:
//
//   0x51 aa dd   write dd to register aa      0x61 nn nn  wait nnnn samples
//   0x62         wait 735 samples (1/60 s)    0x63        wait 882 (1/50 s)
//   0x7n         wait n+1 samples             0x66        end of the data
//
// Times count samples at 44100 Hz. Anything else (another chip's clock or
// command, a data block, a second YM2413, a reserved command) is refused: a
// player for the YM2413 alone would otherwise play part of the music.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "ym2413/timedwrites.h"

namespace formats {

// A file this reader cannot play; what() names the reason and, for a
// command, its offset in the file.
class VgmError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct VgmSong {
  std::uint32_t version = 0;       // BCD, e.g. 0x151
  std::uint32_t ym2413Clock = 0;   // Hz
  std::uint64_t totalSamples = 0;  // the length the commands' waits add up to
  std::vector<ym2413::TimedWrite> writes;  // in file order, at 44100 Hz samples from the start
  // The loop: from sample loopSample (writes[loopWrite] onward) to the end.
  bool hasLoop = false;
  std::uint64_t loopSample = 0;
  std::size_t loopWrite = 0;
};

// Parses a whole (uncompressed) VGM file. Throws VgmError when the file is
// not a VGM file, is cut short, points outside itself, needs another chip or
// holds a command this reader does not know.
VgmSong ReadVgm(std::span<const std::uint8_t> file);

// The song's writes with the loop taken `loops` times (0: played straight
// through), and the length of that performance in samples.
ym2413::WriteSequence Unroll(const VgmSong& song, unsigned loops);

// The same performance without holding it: its length, and its writes one
// at a time (next() fills in the next write and returns true, or returns
// false after the last). The song must outlive the cursor.
std::uint64_t PerformanceSamples(const VgmSong& song, unsigned loops);
class VgmPerformanceCursor {
 public:
  VgmPerformanceCursor(const VgmSong& song, unsigned loops) : song_(song), loops_(loops) {}
  bool next(ym2413::TimedWrite* write);

 private:
  const VgmSong& song_;
  unsigned loops_;
  unsigned pass_ = 0;     // 0: the first pass; n: the loop taken the nth time
  std::size_t index_ = 0;  // the next write of this pass
};

}  // namespace formats
