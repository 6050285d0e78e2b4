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
// outside the range count as neighbours), the strongest first; harmonics more than kHarmonicRangeDb below the frame's level are
// not kept.
#pragma once

#include <array>
#include <span>

#include "formats/noisetrack.h"

namespace voice {

inline constexpr double kHarmonicRangeDb = 50.0;

// `frame`: the frame's samples at 44100 Hz (full scale +-1; fewer than 735
// are padded with zeros); `pitchHz` > 0; `frameLevelDb` the frame's level.
// Unused entries have harmonic 0.
std::array<formats::HarmonicPeak, formats::kHarmonicPeaks> FindHarmonicPeaks(
    std::span<const float> frame, double pitchHz, double frameLevelDb);

}  // namespace voice
