// Exhaustive best-match search of a frame against the prepared table.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include "matcher/framespectra.h"
#include "cpu/isa.h"

namespace matcher {

inline constexpr int kGainSteps = 256;

// L[0] = 0, L[i] = trunc(1.0357^i + i - 0.5): gains in units of 1/4096.
const std::array<std::int32_t, kGainSteps>& GainLadder();

// The nearest trial: entry index, gain index, and the pitch to report
// (the frame's pitch, or twice it for tones whose index is a multiple of 16).
struct Match {
  std::int32_t entry = 0;
  std::int32_t gainIndex = 0;
  std::int32_t pitch = 0;
};

// Holds whatever per-table index the search needs, with its own copy of the
// values it compares: built from the prepared table and the two per-entry
// arrays, which need not outlive it. A table prepared again with equal
// contents (Matches) can reuse it, memory of earlier frames included.
// FindBestMatch gives exactly the result of the literal exhaustive search:
// least distance, then lowest entry, then lowest gain index. The frame must
// be one that ComputeFrameSpectra can give (bins 0..32768, totals within
// 0..4194304).
//
// isa forces a vector width (tests and benchmarks); threads is the number of
// threads the searcher uses, the caller's included (1: no thread is started),
// 0 for the CPUs this process may use (cpu::UsableCpus). The threads work
// inside a call only; calls are sequential and each returns its finished
// results, the same at every thread count. Not safe for concurrent calls.
// Asked between pieces of the index build whether to give it up (a stop
// requested meanwhile). Only the thread that builds asks, so the question
// need not be safe on several threads; the others see its answer between
// their pieces.
using BuildStopQuery = std::function<bool()>;

class Searcher {
 public:
  // stopRequested (when given) can end the build early: see BuildStopped.
  Searcher(const std::uint16_t* compact, const std::int32_t* oddFlag,
           const std::int32_t* entryTotal, std::size_t entryCount, cpu::Isa isa = cpu::Isa::kAuto,
           int threads = 0, const BuildStopQuery& stopRequested = {});
  ~Searcher();
  Searcher(const Searcher&) = delete;
  Searcher& operator=(const Searcher&) = delete;

  // False when every entry carries the odd flag: no trial can take place.
  bool HasCandidates() const;
  // True when stopRequested said yes during the build: the searcher then
  // holds no index (no candidates, no entries to match a table) and is
  // only to be destroyed.
  bool BuildStopped() const;

  // Whether these prepared contents are exactly the ones the searcher was
  // built from (flags, totals and compact values of every entry): then its
  // results for them are the same.
  bool Matches(const std::uint16_t* compact, const std::int32_t* oddFlag, const std::int32_t* entryTotal,
               std::size_t entryCount) const;
  // The same a stretch of entries at a time, so that a table can be checked
  // as it is prepared: entries first .. end - 1, with values, oddFlag and
  // total starting at entry first's. A table matches when it has
  // EntryCount() entries and every stretch matches.
  std::size_t EntryCount() const;
  bool EntriesMatch(std::size_t first, std::size_t end, const std::uint16_t* values, const std::int32_t* oddFlag,
                    const std::int32_t* total) const;
  // The compact values of the table it was built from, 64 per entry: where
  // a table matched, its own.
  const std::uint16_t* PreparedValues() const;

  Match FindBestMatch(const FrameSpectra& frame) const;

  // The best matches of `count` frames, out[i] that of frame i, each
  // exactly FindBestMatch's. The frames are shared out among the threads
  // whole, which pays better than sharing each frame's search: frame(i)
  // gives frame i's spectra; it is called once per frame, on any of the
  // searcher's threads, possibly at the same time for another i, and must
  // not throw.
  void FindBestMatches(std::size_t count, const std::function<FrameSpectra(std::size_t)>& frame, Match* out) const;
  // A count for it that keeps every thread busy (some 64 frames each, so
  // that the last frames of a call keep few waiting) and takes well under a
  // second on any path, so that a caller between calls sees progress and a
  // stop promptly.
  std::size_t FramesPerCall() const;
  // Threads the searcher uses, the caller's included.
  int Threads() const;
  // Uses that many threads from now on (as the constructor's threads).
  void UseThreads(int threads);

  // Drops the results kept for frames met again (benchmarks that repeat
  // frames use it to time real searches). Never needed for correctness.
  void ForgetFrames();

 private:
  Match Search(const FrameSpectra& frame) const;

  struct Index;
  std::unique_ptr<Index> index_;
};

}  // namespace matcher
