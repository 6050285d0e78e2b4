// The voice's upper harmonics on channels of their own.
//
// A tone of the recording puts its energy around one multiple of the pitch:
// it gives the voice its first formant, but the second and third come out
// 10-15 dB weak, and they are what tells one vowel from another. The
// unvoiced-sound track lists, for each voiced frame, the strongest peaks of
// the voice's harmonics between kHarmonicLowHz and kHarmonicHighHz; each
// is played on a melodic channel of its own (kHarmonicChannels, the
// channels the preview leaves free beside the voice's two and the rhythm
// section's three) as the chip's flute, the ROM instrument nearest a sine
// (its second harmonic 11 dB down, the third 20 dB), at that harmonic of the
// frame's pitch.
//
// A frame's peaks go to the channels in order of frequency (the lowest on
// the first), so that a channel follows one formant. A channel keys on when
// it gets a harmonic and changes only F-number and volume while it keeps one,
// at the frame's start (the phase runs on). Its volume brings the harmonic
// to the input's level relative to the voice (VoiceInputOverChipDb): the
// flute's level at volume 0 is measured on the emulation once, frame by
// frame after a key-on, so the attack and the slow decay of its envelope
// are accounted for. A harmonic more than
// 15 steps down plays at volume 15. A channel without a harmonic (the voiced
// stretch ended, or the frame has fewer) is parked at once: keyed off, volume
// 15 and F-number 0. At volume 15 a running channel still sounds the sign of
// its wave, a square wave one unit high, as loud as the quiet frames of a
// voice; with its phase stopped it holds a constant instead. (The flute's own
// release, a quarter of a second, would ring on into the consonant or the
// pause that follows.)
#pragma once

#include <array>
#include <span>
#include <vector>

#include "formats/noisetrack.h"
#include "ym2413/timedwrites.h"
#include "formats/resultfile.h"

namespace voice {

inline constexpr std::array<int, formats::kHarmonicPeaks> kHarmonicChannels = {2, 3, 4};
inline constexpr int kHarmonicInstrument = 4;  // the ROM flute

// The flute's level (dB re a full-scale sine of the chip's output / 32768)
// at volume 0 in each frame after its key-on (index 0: the frame of the
// key-on); the last entry holds for all later frames.
std::vector<double> MeasureHarmonicLevels();
const std::vector<double>& DefaultHarmonicLevels();

// The frequency of the frame's pitch as the pitch track had it (the result
// reports twice it for tones whose number is a multiple of 16).
double TrackPitchHz(const formats::FrameChoice& frame);

// Adds the writes that play the track's harmonics to `program` (channels 0
// and 1 the voice, perhaps the rhythm section), each frame's at its start.
// `inputOverChipDb` relates the track's levels to the chip's. With no
// harmonic in the track the program is left as it is.
void AddHarmonicChannels(ym2413::WriteSequence& program,
                         std::span<const formats::FrameChoice> frames,
                         std::span<const formats::NoiseFrame> noise, double inputOverChipDb,
                         const std::vector<double>& levelsAfterKeyOn, double chipSampleRate);

}  // namespace voice
