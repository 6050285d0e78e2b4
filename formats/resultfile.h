// Reading the converter's result file (".bin"): one 16-byte record per frame,
// four signed 32-bit little-endian integers tone, pitch, gain, variant.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "matcher/records.h"

namespace formats {

using matcher::kResultRecordBytes;
// One frame's choice, as the converter wrote it.
using FrameChoice = matcher::ResultRecord;

// The most frames a file of ours holds: korvel reads WAVs below 2 GiB, two
// bytes a sample. Bounds what the helpers read of a result or pitch track.
inline constexpr std::int64_t kMaxFrames = (std::int64_t{1} << 31) / (2 * matcher::kFrameSamples);
inline constexpr std::int64_t kMaxResultFileBytes = kMaxFrames * kResultRecordBytes;

// The loudest gain the converter chooses (the last step of its ladder).
inline constexpr std::int32_t kHighestGain = 7922;

// Decodes a result file's bytes. Throws std::runtime_error (message for the
// user) when the length is not a whole number of records or a field lies
// outside its range: tone 0..16383, variant 0..15, gain 0..7922, pitch
// 0..65535 (0..131070 for tones whose number is a multiple of 16).
std::vector<FrameChoice> DecodeResults(std::span<const std::uint8_t> bytes);

// The inverse, used by tests and by tools that make results.
std::vector<std::uint8_t> EncodeResults(std::span<const FrameChoice> frames);

}  // namespace formats
