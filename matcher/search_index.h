// The search's per-table index and the per-width search entry points
// (internal to the matcher; the public surface is matcher/search.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "matcher/framespectra.h"
#include "cpu/isa.h"
#include "matcher/search.h"

namespace cpu {
class WorkerPool;
}

namespace matcher::detail {

// Log codes: a value v >= 1 has code floor(kLogSteps * log2(v)), so that
// code <= kLogSteps * log2(v) < code + 1; zero has kZeroCode.
inline constexpr int kLogSteps = 15;
inline constexpr std::int16_t kZeroCode = -8192;
std::int16_t LogCode(double v);
// LogCode of a whole number below 2^31, from a table of where each code
// starts (the index codes every entry's total).
std::int16_t LogCodeOfCount(std::int64_t v);

// A compact value (0..65535) in one byte: its code plus kCodeBias, and 0 for
// the value 0. A stored 0 thus reads as code -kCodeBias, a value of about
// 0.48, which passes and fails exactly the gain windows that 0 does: no
// gain reaches 8192, so a window that needs C L >= 4096 stays shut, and the
// upper edge of a window never binds for it.
inline constexpr int kCodeBias = 16;
std::uint8_t StoredCode(std::uint16_t v);
// StoredCode of every value 0..65535, made once per process from the same
// table of code starts.
const std::uint8_t* StoredCodes();

inline constexpr int kBlockLanes = 32;

// 32 unflagged entries of one frame side, with the log codes of their
// compact values laid out value by value, for the first, coarse test.
// Unused lanes hold entry -1 and a total code that rejects them.
inline constexpr int kOrderRows = 8;
struct alignas(64) Block {
  std::uint8_t code[64][kBlockLanes];  // stored codes
  // The kOrderRows largest and smallest stored codes of values 1..63, for
  // frames whose compared bins 1..63 are all equal (pitch 0).
  std::uint8_t high[kOrderRows][kBlockLanes];  // high[0] the largest
  std::uint8_t low[kOrderRows][kBlockLanes];   // low[0] the smallest
  std::int16_t totalCode[kBlockLanes];
  std::int32_t entry[kBlockLanes];
  std::int32_t total[kBlockLanes];
};

// A run of consecutive blocks with the range of their codes: when no entry
// in that range can pass the coarse test, the blocks are skipped unread.
struct Group {
  std::int16_t codeMin[64], codeMax[64];  // stored codes
  std::int16_t shapeMin[64], shapeMax[64];  // stored codes less the total's code
  std::int16_t totalCodeMin, totalCodeMax;
  std::int32_t firstBlock, endBlock;
  std::int32_t minEntry;
};
inline constexpr int kGroupBlocks = 8;

// Entries of one side by total, for the gain-0 trial (see search_run.cpp):
// the lowest entry among those of total >= x is lowestEntry[i] for the
// last i with total[i] >= x (only the totals where it changes are kept).
struct ByTotal {
  std::vector<std::int32_t> total;        // descending
  std::vector<std::int32_t> lowestEntry;  // falling
  std::int32_t lowestUpTo682 = -1;        // lowest entry with total <= 682
};

// Flat frames (pitch 0: bin 0 compared as 0, bins 1..63 all v >= kFlatMinValue, total
// within 127 v .. 128 v) are searched in an order of their own: the entries
// of a side by a key that bounds every trial's distance from below (see
// search_flat.cpp), so that the search stops where the bound passes the
// best distance.
inline constexpr double kFlatSlack = 4.48;  // at least (9/8) 63^(1/3)
inline constexpr std::int32_t kFlatMinValue = 16;  // smaller flat values: the blocks
struct FlatOrder {
  std::vector<float> key;            // ascending
  std::vector<std::int32_t> offset;  // the entry's place in the side: 32 b + l
  std::int32_t maxValue = 0;         // the keys hold for flat values up to this
};
// The key of an entry: its values of bins 1..63 in ascending order, and its total.
double FlatKey(const std::uint16_t* ascending, std::int32_t total);
// Entries with a key above this cannot tie or beat distance d on a flat side of value v.
double FlatKeyLimit(std::int64_t d, std::int32_t v);

// The index holds its own copy of everything the search reads, so it can
// outlive the table it was built from and serve another table with equal
// contents.
struct SearchIndex {
  // [0]: entries compared with atPitch; [1]: tone index a multiple of 16,
  // compared with atDoublePitch.
  std::vector<Block> blocks[2];
  std::vector<Group> groups[2];
  ByTotal byTotal[2];
  FlatOrder flat[2];
  // The prepared table as it was built from, in entry order: entry e's
  // compact values at 64 e, its flag and total. The trials read the values;
  // all of it is what a table prepared again is compared with.
  std::vector<std::uint16_t> values;
  std::vector<std::int32_t> oddFlag, total;
  std::size_t entryCount = 0;  // of the table, flagged entries included
};

// Builds the index over the unflagged entries, on the pool's threads when
// given one (the index is the same at any thread count). stopRequested,
// when given, is asked between pieces of the work on the calling thread;
// once it says yes every thread gives up at its next piece, the index is
// left empty (nothing half-built to be reused) and false is returned.
bool BuildSearchIndex(const std::uint16_t* compact, const std::int32_t* oddFlag,
                      const std::int32_t* entryTotal, std::size_t entryCount, SearchIndex* index,
                      cpu::WorkerPool* pool = nullptr, const BuildStopQuery& stopRequested = {});

// Whether entries first .. end - 1 of the table the index was built from
// were prepared exactly as these: values holds entry first's 64 compact
// values and those of the entries after it, oddFlag and total the entries'
// flags and totals, from entry first on.
bool IndexEntriesMatch(const SearchIndex& index, std::size_t first, std::size_t end, const std::uint16_t* values,
                       const std::int32_t* oddFlag, const std::int32_t* total);

// Work counts of one search, for tuning.
struct SearchStats {
  std::int64_t groups = 0, blocks = 0, rows = 0, survivors = 0, trials = 0, limitUpdates = 0;
};

// Entries that won recent frames: tried first, they make the coarse test
// sharp from the start. Only a hint; never changes the result. Each is kept
// by its place in the index: side + 2 * (32 b + l) for block b, lane l.
// A voice comes back to its sounds within half a second: 32 winners (rather
// than 8) leave a tenth fewer survivors on the default table, for a few
// trials each.
inline constexpr int kRecentWinners = 32;
struct SearchHints {
  SearchHints();  // none yet
  std::int32_t recent[kRecentWinners];
  void Remember(std::int32_t place);
};

// The search on one vector width, one the processor runs (see ResolveIsa);
// every width gives the same result.
Match SearchWidth(cpu::Isa isa, const SearchIndex& index, const FrameSpectra& frame, SearchHints* hints,
                  SearchStats* stats = nullptr, cpu::WorkerPool* pool = nullptr);

// Up to kFramesTogether frames searched together on the calling thread, each
// with SearchWidth's result: out[i] that of *frames[i].
inline constexpr int kFramesTogether = 4;
void SearchWidthTogether(cpu::Isa isa, const SearchIndex& index, const FrameSpectra* const* frames, int count,
                         SearchHints* hints, Match* out);

// Band of gain indices [lo, hi] tried for an entry of total T against a frame
// side of total S (both >= 0): exactly the two scans of the written search.
void GainBand(std::int64_t T, std::int64_t S, int* lo, int* hi);

}  // namespace matcher::detail
