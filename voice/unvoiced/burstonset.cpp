/*
 * Finds where a noise starts in a frame by comparing the first-difference energy of its blocks;
 * empty or constant frames give 0.
 */
#include "voice/unvoiced/burstonset.h"

#include <algorithm>
#include <cstddef>
#include <vector>

namespace voice {

int BurstOnset(std::span<const float> frame) {
  // Rounded up so that a partial last block counts: 735 samples make 27 blocks, the last of 7.
  std::vector<double> energy((frame.size() + kBurstOnsetBlock - 1) / kBurstOnsetBlock, 0.0);
  for (std::size_t i = 1; i < frame.size(); ++i) {
    const double d = static_cast<double>(frame[i]) - static_cast<double>(frame[i - 1]);
    energy[i / kBurstOnsetBlock] += d * d;
  }
  if (energy.empty()) return 0;
  const double strongest = *std::max_element(energy.begin(), energy.end());
  if (strongest <= 0) return 0;
  for (std::size_t k = 0; k < energy.size(); ++k) {
    if (energy[k] >= kBurstOnsetShare * strongest) return static_cast<int>(k) * kBurstOnsetBlock;
  }
  return 0;
}

}  // namespace voice
