// What the search's lane-wide block test reads and writes (internal to the
// matcher). The block test is compiled once per vector width
// (search_kernel.inc); everything else of the search once, in
// search_run.cpp. Plain data only, so that the per-width objects need no
// inline or template code of their own.
#pragma once

#include <cstdint>

#include "matcher/search_index.h"

namespace matcher::detail {

inline constexpr int kNoLimit = 20000;  // a window edge that never binds
inline constexpr int kTighter = 6;      // narrower windows for d/2, d/4, d/8, d/16
inline constexpr int kTightBins = 48;   // over bins 0 .. kTightBins - 1 only
inline constexpr int kGainPositions = 1024;

// The gain ladder and its code positions (see search_run.cpp).
struct GainTables {
  std::int32_t L[256];
  // Gains g >= 1 whose position kLogSteps log2 L[g] lies within [lo, hi]:
  // first[lo] .. last[hi], for positions 0 .. kGainPositions - 1.
  std::uint8_t first[kGainPositions], last[kGainPositions];
  std::int16_t q13;   // above the code of every gain
  std::int16_t q253;  // at most the code of L[253]
};

// One frame side (atPitch, or atDoublePitch for tone indices that are
// multiples of 16) with its current windows.
struct Side {
  alignas(64) std::int32_t F[64];  // F[2m] of the frame spectrum
  std::int64_t S;
  std::int32_t pitch;
  // Window edges per bin, before the entry's code is subtracted. The block
  // test reads bins from 0 up: the low harmonics, where voices and tones put
  // most of their energy, shut most lanes first, and their rows lie together
  // at the start of a block. (Read by falling F, they shut fewer.)
  std::int16_t lower[64], upper[64];
  // The same for bins below kTightBins and |d| <= cbrt(d / 2^(t+1)).
  std::int16_t tightLower[kTighter][kTightBins], tightUpper[kTighter][kTightBins];
  // Frames whose bins 1..63 all hold one value (pitch 0): the windows of
  // those bins are one window, and only an entry's extreme codes matter.
  bool flat;
  std::int16_t flatLower, flatUpper, zeroLower, zeroUpper;
  std::int16_t flatTightLower[kTighter], flatTightUpper[kTighter];
  std::int64_t r;  // the r the windows were made for; -1: no limit yet
  std::int64_t checkedD;
  // Gain band edges (see BandEdges in search_run.cpp).
  std::int16_t bandLow, bandHigh, lowThreshold;
};

// The best trial so far: least distance, then lowest entry, then lowest gain.
// place: where the entry lies in the index (see SearchHints), -1 if unknown.
struct BestTrial {
  std::int64_t d;
  std::int32_t e, g, pitch, place;
};

struct BlockScan {
  const Side* side;
  int sideIndex;                 // 0 or 1
  const Block* blocks;           // the side's blocks
  const std::uint16_t* values;   // the table's compact values, by entry
  const GainTables* gains;
  BestTrial* best;
  SearchStats* stats;
};

// Tests the entries of block b against the side's windows and scores, with
// the exact integer steps, every trial the test leaves; updates *best.
using BlockKernel = void (*)(const BlockScan& scan, std::int32_t b);
void ScanBlockBaseline(const BlockScan& scan, std::int32_t b);
void ScanBlockSse42(const BlockScan& scan, std::int32_t b);
void ScanBlockAvx2(const BlockScan& scan, std::int32_t b);
void ScanBlockAvx512(const BlockScan& scan, std::int32_t b);

// Scores, with the exact integer steps, the trials at gains [ga, gb] (ga >= 1)
// that the gain band holds of the side's entry at offset 32 b + l; updates *best.
using EntryKernel = void (*)(const BlockScan& scan, std::int32_t offset, int ga, int gb);
void ScoreEntryBaseline(const BlockScan& scan, std::int32_t offset, int ga, int gb);
void ScoreEntrySse42(const BlockScan& scan, std::int32_t offset, int ga, int gb);
void ScoreEntryAvx2(const BlockScan& scan, std::int32_t offset, int ga, int gb);
void ScoreEntryAvx512(const BlockScan& scan, std::int32_t offset, int ga, int gb);

}  // namespace matcher::detail
