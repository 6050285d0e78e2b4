// Unvoiced frames played on the chip's rhythm section.
//
// The YM2413's only noise comes from three of its rhythm sounds: the hi-hat
// (HH) and snare drum (SD), whose waveforms are built from a noise generator
// and the phase of channel 7 (HH also of channel 8), and the top cymbal (TC),
// a square wave from the phases of channels 7 and 8. Rhythm mode gives
// channels 6-8 to the rhythm sounds and leaves channels 0-5 melodic; the
// preview's two channels are 0 and 1.
//
// The mapping is fitted by measurement, not by description: every candidate
// setting (a non-empty set of HH, SD, TC, and F-numbers of channels 7 and 8
// from a grid) is rendered on our emulation and its band levels measured
// the way the unvoiced-sound track measures the input (bandlevels.h). A noise
// frame then takes the candidate whose band shape lies nearest the input's
// (weighted least squares in dB, the gain free), and a volume that brings it
// to the input's level. The level is closed-loop: the frame is played on the
// emulation as it stands (envelopes, keys) and the volume set from what it
// measures, so the envelope's course is taken into account whatever it is.
//
// How a noise plays over several frames: the rhythm sounds are percussive
// (they decay at once while keyed), but a released sound whose channel has
// the sustain bit (SUS) falls at release rate 5, about 0.6-1 dB per frame.
// So a sound is keyed on in its first frame and released, with SUS set, at
// the start of the next; later frames only change volume and F-numbers, and
// key it on again when volume 0 can no longer reach the input's level. A
// frame that is not a noise frame turns the sounds to volume 15, clears SUS
// (the quicker release) and stops channels 7 and 8's phases: a quieted sound
// still sounds a few units of the chip's output until its release ends, and
// with its phases still, that is a constant rather than a hiss.
//
// The level of the input relates to the chip's through the voice: the
// median, over voiced frames (sounding for two frames or more), of the
// input's level minus the melodic channels' level played alone. The preview
// and the VGM export therefore set the same noise whatever level the
// preview is finally played at.
#pragma once

#include <array>
#include <optional>
#include <span>
#include <vector>

#include "formats/noisetrack.h"
#include "formats/registerschedule.h"
#include "formats/resultfile.h"
#include "voice/chip/chipmapping.h"

namespace voice {

// The rhythm sounds used, as bits.
enum RhythmSound : unsigned { kHiHat = 1, kSnareDrum = 2, kTopCymbal = 4 };

struct RhythmSetting {
  unsigned sounds = 0;       // RhythmSound bits, not empty
  FrequencyRegisters ch7{};  // hi-hat and snare drum (and the cymbal's partner)
  FrequencyRegisters ch8{};  // top cymbal (and the hi-hat's partner)
  bool operator==(const RhythmSetting&) const = default;
};

struct RhythmCandidate {
  RhythmSetting setting;
  // Band levels (dB re a full-scale sine of the chip's output / 32768) of
  // the sounds at volume 0, averaged over the three frames after the frame
  // in which they are keyed on.
  std::array<double, formats::kNoiseBands> bandDb{};
};
using RhythmTable = std::vector<RhythmCandidate>;

// Renders every candidate of the grid on the emulation and measures it.
RhythmTable MeasureRhythmTable();
// MeasureRhythmTable(), computed once per process.
const RhythmTable& DefaultRhythmTable();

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

// Throws std::runtime_error (a message for the user) when the track cannot
// belong to the result: longer than it, a noise frame where the result has
// a pitch, or harmonics where it has none.
void CheckNoiseTrackFitsResult(std::span<const formats::NoiseFrame> noise,
                               std::span<const formats::FrameChoice> frames);

// Input level minus the chip's level, in dB: the median, over voiced frames
// that sounded in the frame before too, of the input's level (the track's)
// minus the level of `melodic` played alone on the emulation in that frame;
// none without such frames.
std::optional<double> VoiceInputOverChipDb(std::span<const formats::FrameChoice> frames,
                                           std::span<const formats::NoiseFrame> noise,
                                           const formats::TimedProgram& melodic, double chipClock);

// Adds to `program` (the result's scheduled melodic writes, channels 0 and
// 1 only) the writes that play the noise frames, and the voiced frames that
// IsVoicedNoise, on the rhythm sounds, each frame's at its start. With no noise frame at all the program is left as
// it is (rhythm mode stays off).
void AddRhythmNoise(formats::TimedProgram& program, std::span<const formats::FrameChoice> frames,
                    std::span<const formats::NoiseFrame> noise, const RhythmTable& table,
                    double chipClock);

// The same, given VoiceInputOverChipDb(frames, noise, program, chipClock) as
// the caller measured it: the melodic program is then not played again.
void AddRhythmNoise(formats::TimedProgram& program, std::span<const formats::FrameChoice> frames,
                    std::span<const formats::NoiseFrame> noise, const RhythmTable& table,
                    double chipClock, std::optional<double> voiceInputOverChip);

}  // namespace voice
