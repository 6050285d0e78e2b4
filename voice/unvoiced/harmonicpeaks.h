// The strongest harmonics of a voiced frame between kHarmonicLowHz and
// kHarmonicHighHz, for the unvoiced-sound track: the chip's tones give a
// voice its first formant but render the second and third weakly, and a
// speech recogniser (or a listener) tells vowels and their transitions
// apart mostly by them. The preview plays these harmonics on channels of
// their own.
//
// A harmonic's level is the frame's amplitude at h times the pitch (a Hann
// window over the frame's 735 samples, projected on that frequency), in dB
// relative to a full-scale sine, as the track's band levels are. The peaks
// are the harmonics in the range louder than both neighbours (those just
// outside the range count as neighbours), the strongest first; harmonics
// more than kHarmonicRangeDb below the frame's level are not kept. A peak's
// level is that of the formant around it: the powers of the harmonic and of
// its two neighbours added.
#pragma once

#include <array>
#include <span>
#include <vector>

#include "formats/noisetrack.h"

namespace voice {

inline constexpr double kHarmonicRangeDb = 50.0;

// The cosines and sines that project a frame on the harmonics measured at
// one pitch. Making them is nearly all of a frame's cost, and a voice's
// frames share a few hundred whole-Hz pitches, so frames of the same pitch
// share one basis: the same values as made for each frame alone, so the
// same peaks bit for bit.
class HarmonicBasis {
 public:
  // `pitchHz` > 0; any other gives a basis of no harmonics.
  explicit HarmonicBasis(double pitchHz);

 private:
  friend std::array<formats::HarmonicPeak, formats::kHarmonicPeaks> FindHarmonicPeaks(
      std::span<const float> frame, const HarmonicBasis& basis, double frameLevelDb);
  // The range kept (first .. last) and the harmonics measured (from ..
  // last + 1, its neighbours included); empty when last < first.
  int first_ = 0, last_ = -1, from_ = 0;
  // Harmonic h's sample i at (h - from_) * kFrameSamples + i.
  std::vector<double> cos_, sin_;
};

// `frame`: the frame's samples at 44100 Hz (full scale +-1; fewer than 735
// are padded with zeros); `pitchHz` > 0; `frameLevelDb` the frame's level.
// Unused entries have harmonic 0.
std::array<formats::HarmonicPeak, formats::kHarmonicPeaks> FindHarmonicPeaks(
    std::span<const float> frame, double pitchHz, double frameLevelDb);

// The same with the pitch's basis made beforehand.
std::array<formats::HarmonicPeak, formats::kHarmonicPeaks> FindHarmonicPeaks(
    std::span<const float> frame, const HarmonicBasis& basis, double frameLevelDb);

}  // namespace voice
