// The two pitch-tied spectra of one 1/60 s frame, and the pitch track.
#pragma once

#include <cstddef>
#include <cstdint>

#include "cpu/isa.h"
#include "matcher/records.h"

namespace matcher {

inline constexpr int kFrameBins = 128;

// Pitch of frame n from a pitch track of trackBytes bytes: the unsigned 16-bit
// little-endian value at byte n * 66 + 2. Records that lie beyond the track
// read as pitch 0; nothing outside the track is read.
std::uint16_t PitchOfFrame(const std::uint8_t* track, std::size_t trackBytes, std::int64_t n);

struct FrameSpectra {
  std::int32_t pitch = 0;
  std::int32_t atPitch[kFrameBins] = {};        // bin k at k * pitch / 2 Hz; bin 0 zeroed
  std::int32_t atDoublePitch[kFrameBins] = {};  // bin k at k * pitch Hz; bin 0 zeroed
  std::int32_t totalAtPitch = 0;                // sums taken before bin 0 was zeroed
  std::int32_t totalAtDoublePitch = 0;
};

// Spectra of one frame: 735 signed 16-bit little-endian samples (any
// alignment) at the given pitch. Exactly the integers of the literal
// correlation with a running angle and the C library's cos and sin.
FrameSpectra ComputeFrameSpectra(const std::uint8_t* frameBytes, std::uint16_t pitch);

// The same computation on a chosen vector width (the widest the processor
// has, unless forced: tests and benchmarks run every width). Use one per run.
//
// Both compute the literal running angles and take their cosines and sines
// from a vectorised evaluation with a proven error bound; a bin whose
// truncated value that bound cannot decide is recomputed literally, so the
// integers are always the literal ones.
class FrameAnalyzer {
 public:
  // isa forces a vector width (tests and benchmarks); kAuto picks the widest.
  explicit FrameAnalyzer(cpu::Isa isa = cpu::Isa::kAuto);
  ~FrameAnalyzer();
  FrameAnalyzer(const FrameAnalyzer&) = delete;
  FrameAnalyzer& operator=(const FrameAnalyzer&) = delete;

  // Safe to call from several threads at once.
  FrameSpectra Analyze(const std::uint8_t* frameBytes, std::uint16_t pitch) const;

 private:
  struct Cache;
  Cache* cache_;
};

}  // namespace matcher
