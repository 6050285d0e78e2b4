#include "matcher/prepare.h"

namespace matcher {

void PrepareToneTable(std::uint16_t* table, std::size_t entryCount,
                      std::int32_t* oddFlag, std::int32_t* entryTotal) {
  for (std::size_t e = 0; e < entryCount; ++e) {
    const std::uint16_t* raw = table + e * 128;
    // Even bins (bin 0 included) and odd bins in two plain sums, which the
    // compiler vectorises; the totals are the same integers in any order.
    std::int32_t even = 0, odd = 0;
    for (int m = 0; m < kCompactValues; ++m) {
      even += raw[2 * m];
      odd += raw[2 * m + 1];
    }
    const std::int32_t evenSum = even - raw[0];  // bin 0 is not in the even sum
    oddFlag[e] = odd * 16 > evenSum ? 1 : 0;
    entryTotal[e] = even + odd;
    // Compact value m comes from raw bin k = 2m; only the even bins survive,
    // so the tilt is applied to those alone: from bin 16 on, v (2k - 16) / 16,
    // which for v >= 0 is v (m - 4) / 4, a shift by two. Reading all 64
    // values before writing keeps entry 0 (which overlaps its own compact
    // values) right.
    std::uint16_t compact[kCompactValues];
    for (int m = 0; m < kCompactValues; ++m) {
      const std::int32_t v = raw[2 * m];
      std::int32_t t = m < 8 ? v : (v * (m - 4)) >> 2;
      if (t > 65535) t = 65535;
      compact[m] = static_cast<std::uint16_t>(t);
    }
    std::uint16_t* out = table + e * kCompactValues;
    for (int m = 0; m < kCompactValues; ++m) out[m] = compact[m];
  }
}

}  // namespace matcher
