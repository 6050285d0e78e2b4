// Turns a loaded tone table into the compact form that the search reads.
#pragma once

#include <cstddef>
#include <cstdint>

namespace matcher {

inline constexpr int kCompactValues = 64;

// For each of entryCount raw entries of 128 bins (in ascending order, in
// place): oddFlag[e] = 1 when 16 * (odd bins) > (even bins 2..126), else 0;
// entryTotal[e] = sum of the 128 raw bins; then the entry's even bins, with
// the spectral tilt on bins 16..126, are written as 64 compact values at
// 16-bit position 64 * e. The first half of the buffer then holds the
// compact table; no second buffer is used.
void PrepareToneTable(std::uint16_t* table, std::size_t entryCount,
                      std::int32_t* oddFlag, std::int32_t* entryTotal);

// The same for count raw entries at raw, written as count x 64 compact
// values to out, with their flags and totals (so that a table can be
// prepared a piece at a time as it is read). out may be raw itself or lie
// before it: each entry is read whole before its values are written.
void PrepareToneEntries(const std::uint16_t* raw, std::size_t count, std::uint16_t* out,
                        std::int32_t* oddFlag, std::int32_t* entryTotal);

}  // namespace matcher
