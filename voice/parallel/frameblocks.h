// Frame analyses over several threads. Every frame of a voice is analysed on
// its own (a window around it), so the frames can be dealt out in contiguous
// blocks to as many threads as the machine gives and the result is the same,
// byte for byte, whatever the count: a block that needs the frames before it
// to fill its analysis window (yin's sliding buffer) reads them itself.
#pragma once

#include <cstddef>
#include <functional>

namespace voice {

// The threads an analysis uses when it is not told: the CPUs the process may
// use (its affinity mask and CPU quota, cpu/cpucount.h).
int DefaultAnalysisThreads();

// `threads` as asked (1 or more), or the default for 0 or less.
int AnalysisThreads(int threads);

// Calls block(worker, begin, end) over [0, count) in contiguous blocks of at
// least minBlock frames (the last may be shorter), spread over `threads`
// threads (0: the default), the caller's included; with one thread or a
// single block no thread is started. worker is 0 .. workers - 1, so a caller
// can give each thread state of its own (an FFT, a detector), made before
// the call: see Workers(). Returns when every block is done; the first
// exception a block throws is rethrown here once all threads have stopped.
void ForEachFrameBlock(std::size_t count, int threads, std::size_t minBlock,
                       const std::function<void(int worker, std::size_t begin,
                                                std::size_t end)> &block);

// How many workers ForEachFrameBlock(count, threads, minBlock, ...) uses.
int Workers(std::size_t count, int threads, std::size_t minBlock);

// Throws std::bad_alloc unless `bytes` of memory can be had right now (they
// are given back at once). Called before making a worker's objects with a
// library that does not check its own allocations (aubio's detectors and
// FFTs dereference what malloc refused), so that a low address-space limit
// gives a message instead of a crash inside the library.
void EnsureMemoryAtHand(std::size_t bytes = std::size_t{1} << 20);

} // namespace voice
