// Writing and reading the pitch track, the converter's ".dat" (layout in
// matcher/records.h). The 64 bytes the converter does not read are written
// as zero.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "matcher/records.h"

namespace formats {

using matcher::kFrameSamples;
using matcher::kPitchFieldOffset;
using matcher::kPitchRecordBytes;
using matcher::kSampleRate;

// The largest pitch track the helpers read: one record for each of the most
// frames a WAV korvel reads can hold (2 GiB / 1470 bytes a frame).
inline constexpr std::int64_t kMaxPitchTrackBytes =
    ((std::int64_t{1} << 31) / (2 * kFrameSamples)) * kPitchRecordBytes;

// The bytes of a pitch track holding one record per value of `pitches`.
std::vector<std::uint8_t> EncodePitchTrack(std::span<const std::uint16_t> pitches);

// The same bytes a piece at a time, for a track written as it is made
// rather than held beside its pitches: put gets the records of at most
// pieceFrames frames at a time, in order (nothing for no frames).
void WritePitchTrack(std::span<const std::uint16_t> pitches,
                     const std::function<void(std::span<const std::uint8_t>)>& put,
                     std::size_t pieceFrames = 4096);

// The pitches of a pitch track's whole records; a trailing partial record is
// ignored.
std::vector<std::uint16_t> DecodePitchTrack(std::span<const std::uint8_t> bytes);

}  // namespace formats
