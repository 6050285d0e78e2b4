// The converter's per-frame files: the pitch track it reads beside a WAV
// (".dat") and the result it writes (".bin"). Frame n is samples
// 735 n .. 735 n + 734 of the 44100 Hz signal, 1/60 s, and record n of both.
#pragma once

#include <cstdint>

namespace matcher {

inline constexpr int kSampleRate = 44100;
inline constexpr int kFrameSamples = 735;  // 1/60 s at 44100 Hz

// Pitch track: no header; one 66-byte record per frame. Bytes 2-3 hold the
// frame's pitch in hertz, unsigned 16-bit little-endian; the other 64 bytes
// are not read. Pitch 0 marks a frame without a pitch (unvoiced or silent).
inline constexpr int kPitchRecordBytes = 66;
inline constexpr int kPitchFieldOffset = 2;

// Result: one 16-byte record per frame, four signed 32-bit little-endian
// integers.
struct ResultRecord {
  std::int32_t tone = 0;     // chosen entry / 16, 0..16383
  std::int32_t pitch = 0;    // the pitch the search reports for that entry, Hz
  std::int32_t gain = 0;     // GainLadder()[chosen gain step], units of 1/4096
  std::int32_t variant = 0;  // chosen entry % 16, 0..15
};
inline constexpr int kResultRecordBytes = 16;
static_assert(sizeof(ResultRecord) == kResultRecordBytes);

}  // namespace matcher
