#include "matcher/prepare.h"

#include <array>
#include <cstring>

namespace matcher {
namespace {

// An entry's 128 bins read as 64 words of (even bin, odd bin): little-endian
// 32-bit words hold the even bin in their low half. Generic vectors of four
// words, so that every processor does a register's worth at a time; the
// integers are the same as bin by bin.
typedef std::uint32_t Words __attribute__((vector_size(16)));
constexpr int kWordsPerVector = 4;
constexpr int kVectors = kCompactValues / kWordsPerVector;

// The tilt as one multiplier per compact value m (raw bin k = 2m):
// bins 16..126 become v (2k - 16) / 16 = v (m - 4) / 4, and the bins below
// stay v = v 4 / 4; the products stay below 2^22.
alignas(16) constexpr std::array<std::uint32_t, kCompactValues> kTilt = [] {
  std::array<std::uint32_t, kCompactValues> w{};
  for (int m = 0; m < kCompactValues; ++m) w[m] = m < 8 ? 4 : m - 4;
  return w;
}();

}  // namespace

void PrepareToneTable(std::uint16_t* table, std::size_t entryCount,
                      std::int32_t* oddFlag, std::int32_t* entryTotal) {
  PrepareToneEntries(table, entryCount, table, oddFlag, entryTotal);
}

void PrepareToneEntries(const std::uint16_t* raw, std::size_t count, std::uint16_t* out,
                        std::int32_t* oddFlag, std::int32_t* entryTotal) {
  const Words low = {0xffff, 0xffff, 0xffff, 0xffff};
  const Words cap = {65535, 65535, 65535, 65535};
  for (std::size_t e = 0; e < count; ++e) {
    // Read whole before anything is written: in place, entry 0 overlaps its
    // own compact values.
    Words bins[kVectors];
    std::memcpy(bins, raw + e * 128, sizeof bins);
    Words even = {}, odd = {};
    std::uint16_t compact[kCompactValues];
    for (int q = 0; q < kVectors; ++q) {
      const Words v = bins[q] & low;
      even += v;
      odd += bins[q] >> 16;
      Words tilt;
      std::memcpy(&tilt, kTilt.data() + q * kWordsPerVector, sizeof tilt);
      Words t = (v * tilt) >> 2;
      t = t > cap ? cap : t;
      for (int i = 0; i < kWordsPerVector; ++i) compact[q * kWordsPerVector + i] = static_cast<std::uint16_t>(t[i]);
    }
    // Sums of at most 64 values below 2^16: no word overflows.
    const std::int32_t evenAll = static_cast<std::int32_t>(even[0] + even[1] + even[2] + even[3]);
    const std::int32_t oddAll = static_cast<std::int32_t>(odd[0] + odd[1] + odd[2] + odd[3]);
    const std::int32_t evenSum = evenAll - static_cast<std::int32_t>(bins[0][0] & 0xffff);  // bin 0: not in the even sum
    oddFlag[e] = oddAll * 16 > evenSum ? 1 : 0;
    entryTotal[e] = evenAll + oddAll;
    std::memcpy(out + e * kCompactValues, compact, sizeof compact);
  }
}

}  // namespace matcher
