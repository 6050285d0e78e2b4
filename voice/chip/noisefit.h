// Which rhythm setting plays a noise frame: the candidate whose band shape
// lies nearest the input's (weighted least squares in dB, the gain free).
#pragma once

#include <array>

#include "formats/noisetrack.h"
#include "voice/chip/rhythmtable.h"

namespace voice {

// How far each band counts in the fit: up to 8 kHz only, where a 16 kHz
// speech recogniser listens; 1-2 kHz the most, then 3-4.5 kHz (a
// fricative's place, s against sh against f). At 1-2 kHz the rhythm sounds
// stand furthest over a fricative (a noise frame's median 3-7 dB over the
// input at 1.2-2.4 kHz), where short-time intelligibility has five of its
// bands and the vowels' second formant moves: an excess there masks the
// words more than a shortfall above 4.5 kHz does.
// Nothing above 8 kHz: a voice recorded at 16 kHz has nothing there, and
// every rhythm sound has much, so a weight there chose the dullest sounds,
// whose low bands are loudest: a synthesizer's s played 9 dB weak in 3-8 kHz
// and as loud as the input below 3 kHz.
inline constexpr std::array<double, formats::kNoiseBands> kNoiseFitWeights = {
    900, 3000, 1500, 2000, 1500, 1000, 0, 0};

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
// the voice's reach only (kVoicedNoiseWeights: 4.5-8 kHz, nothing above
// for the reason given at kNoiseFitWeights); a vowel's upper band lies 30
// dB or more below its level.
inline constexpr double kVoicedNoiseWithinDb = 20.0;
inline constexpr NoiseWeights kVoicedNoiseWeights = {0, 0, 0, 0, 1500, 2000, 0, 0};
bool IsVoicedNoise(const formats::NoiseFrame& frame);

}  // namespace voice
