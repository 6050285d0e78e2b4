/*
 * Fits a measured band spectrum to a wanted one in dB and picks the rhythm candidate left with the
 * smallest error. ChooseRhythm runs FitLevels on every table entry, so loudness never decides the
 * choice, only shape; the gain found comes back with the winner. IsVoicedNoise is a separate test
 * on a track frame.
 */
#include "voice/chip/noisefit.h"

#include <algorithm>
#include <cmath>

namespace voice {

NoiseFit FitLevels(const std::array<double, formats::kNoiseBands>& levelsDb,
                   const std::array<double, formats::kNoiseBands>& targetDb,
                   const NoiseWeights& weight) {
  // Each side's bands count no lower than kFitRangeDb below its loudest.
  auto floored = [](const std::array<double, formats::kNoiseBands>& db) {
    const double floor = *std::max_element(db.begin(), db.end()) - kFitRangeDb;
    std::array<double, formats::kNoiseBands> out{};
    for (int b = 0; b < formats::kNoiseBands; ++b) out[b] = std::max(db[b], floor);
    return out;
  };
  const std::array<double, formats::kNoiseBands> levels = floored(levelsDb),
                                                 target = floored(targetDb);
  double weights = 0, sum = 0;
  for (int b = 0; b < formats::kNoiseBands; ++b) {
    weights += weight[b];
    sum += weight[b] * (target[b] - levels[b]);
  }
  NoiseFit fit;
  // The weighted mean difference is the gain with the least squared error; the weights must not
  // sum to zero. With weights 1 and 3 and differences 4 and 8 dB, it is 28 / 4 = 7 dB.
  fit.gainDb = sum / weights;
  double error = 0;
  for (int b = 0; b < formats::kNoiseBands; ++b) {
    const double d = target[b] - levels[b] - fit.gainDb;
    error += weight[b] * d * d;
  }
  fit.rmsErrorDb = std::sqrt(error / weights);
  return fit;
}

NoiseFit ChooseRhythm(const std::array<double, formats::kNoiseBands>& targetDb,
                      const RhythmTable& table, const NoiseWeights& weights) {
  NoiseFit best;
  for (std::size_t c = 0; c < table.size(); ++c) {
    NoiseFit fit = FitLevels(table[c].bandDb, targetDb, weights);
    // On a tie the earlier entry stays; an empty table leaves candidate at -1.
    if (best.candidate < 0 || fit.rmsErrorDb < best.rmsErrorDb) {
      fit.candidate = static_cast<int>(c);
      best = fit;
    }
  }
  return best;
}

bool IsVoicedNoise(const formats::NoiseFrame& frame) {
  if (frame.noise || frame.levelDb <= formats::kNoiseFloorDb) return false;
  // Bands add as powers, not decibels: two at -30 dB make about -27 dB.
  const double upper = 10.0 * std::log10(std::pow(10.0, frame.bandDb[4] / 10.0) +
                                         std::pow(10.0, frame.bandDb[5] / 10.0));
  return upper >= frame.levelDb - kVoicedNoiseWithinDb;
}

}  // namespace voice
