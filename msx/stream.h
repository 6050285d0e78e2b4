// The stream the replayer plays: a VGM's register writes in frames of one
// 60 Hz MSX interrupt (59736 CPU clocks of 3579545 Hz, 59.92 Hz).
//
// Bytes, one command at a time:
//   0x00         the end (the replayer keys every channel off, volume 15)
//   0x01..0x7F   n writes follow, each a register then its value: one frame
//   0x80..0xFF   this frame and (byte - 0x80) more without writes
//
// Why this form: the replayer reads it with a pointer and two counters (no
// decoding tables in a 16 KB ROM), a frame costs 1 + 2N bytes for N writes
// and a pause of up to 128 frames one byte, so speech (1-10 writes a
// frame) takes about 0.2-1.3 KB a second and fits a plain 16 KB ROM for
// up to ten seconds or so; a packed form would save little on streams this
// sparse and cost the Z80 time inside the interrupt.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "formats/vgmreader.h"
#include "ym2413/timedwrites.h"

namespace msx {

// A 60 Hz MSX's interrupts: the VDP's 262 lines of 228 CPU clocks.
inline constexpr double kCpuClock = 3579545.0;
inline constexpr double kFrameClocks = 262.0 * 228.0;
inline constexpr double kFrameRate = kCpuClock / kFrameClocks;  // 59.92 Hz
inline constexpr int kMaxWritesPerFrame = 0x7F;

struct Stream {
  std::vector<std::uint8_t> bytes;
  std::size_t frames = 0;       // up to the end command
  std::size_t writes = 0;       // register writes carried (all of the VGM's)
  std::size_t delayed = 0;   // writes put in a later frame than their own
                             // (more than 127 fell in one)
};

// Frame of a write at `sample` (44100 Hz) when the first write, at
// firstSample, is in frame 0: the nearest interrupt.
std::size_t FrameOf(std::uint64_t sample, std::uint64_t firstSample);

// The stream of writes (in order, times nondecreasing), frame 0 holding the
// first write, ending with the frame that holds endSample (the VGM's
// length) or after the last write, whichever is later. Every write is kept,
// in order; a frame's writes beyond 127 go at the head of the next frame.
Stream EncodeStream(std::span<const ym2413::TimedWrite> writes, std::uint64_t endSample);

}  // namespace msx
