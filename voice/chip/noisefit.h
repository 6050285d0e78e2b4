// Which rhythm setting plays a noise frame: the candidate whose band shape
// lies nearest the input's (weighted least squares in dB, the gain free).
#pragma once

#include <array>

#include "formats/noisetrack.h"
#include "voice/chip/rhythmtable.h"

namespace voice {

// How far each band counts in the fit: its width within 50-8000 Hz (where
// the quality figure and a 16 kHz speech recogniser listen), 8-11 kHz at
// half weight, nothing above.
inline constexpr std::array<double, formats::kNoiseBands> kNoiseFitWeights = {
    900, 1000, 1000, 1500, 1500, 2000, 1500, 0};

struct NoiseFit {
  int candidate = -1;
  double gainDb = 0;    // add to the candidate's levels to meet the target
  double rmsErrorDb = 0;  // weighted RMS of the remaining difference
};
// The weighted least-squares fit of `levelsDb` to `targetDb` with a free
// gain. On each side, bands more than kFitRangeDb below its loudest band
// count as that far down (nothing is gained by matching silence).
inline constexpr double kFitRangeDb = 50.0;
using NoiseWeights = std::array<double, formats::kNoiseBands>;
NoiseFit FitLevels(const std::array<double, formats::kNoiseBands>& levelsDb,
                   const std::array<double, formats::kNoiseBands>& targetDb,
                   const NoiseWeights& weights = kNoiseFitWeights);
// The candidate whose shape fits the target best.
NoiseFit ChooseRhythm(const std::array<double, formats::kNoiseBands>& targetDb,
                      const RhythmTable& table, const NoiseWeights& weights = kNoiseFitWeights);

// Voiced fricatives (z, v, the voiced th): the pitch track gives the frame a
// pitch, yet half its sound may be noise. A voiced frame whose 4.5-8 kHz
// level (bands 4 and 5 of the track) lies within kVoicedNoiseWithinDb of
// its whole level plays noise beside the voice, fitted on the bands above
// the voice's reach only (kVoicedNoiseWeights: 4.5-11 kHz, as the fit
// weighs them in unvoiced frames); a vowel's upper band lies 30 dB or more
// below its level.
inline constexpr double kVoicedNoiseWithinDb = 20.0;
inline constexpr NoiseWeights kVoicedNoiseWeights = {0, 0, 0, 0, 1500, 2000, 1500, 0};
bool IsVoicedNoise(const formats::NoiseFrame& frame);

}  // namespace voice
