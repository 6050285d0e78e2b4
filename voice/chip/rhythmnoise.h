// Unvoiced frames played on the chip's rhythm section: the key schedule.
//
// The rhythm sounds and the settings the noise chooses from are in
// rhythmgrid.h, their measured levels in rhythmtable.h, the choice of a
// setting for a frame in noisefit.h, its volume (closed-loop) and the
// input's level against the chip's in rhythmlevel.h.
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
#pragma once

#include <optional>
#include <span>

#include "formats/noisetrack.h"
#include "ym2413/timedwrites.h"
#include "formats/resultfile.h"
#include "voice/chip/rhythmtable.h"

namespace voice {

// Throws std::runtime_error (a message for the user) when the track cannot
// belong to the result: longer than it, a noise frame where the result has
// a pitch, or harmonics where it has none.
void CheckNoiseTrackFitsResult(std::span<const formats::NoiseFrame> noise,
                               std::span<const formats::FrameChoice> frames);

// Adds to `program` (the result's scheduled melodic writes, channels 0 and
// 1 only) the writes that play the noise frames, and the voiced frames that
// IsVoicedNoise, on the rhythm sounds, each frame's at its start. With no noise frame at all the program is left as
// it is (rhythm mode stays off).
void AddRhythmNoise(ym2413::WriteSequence& program, std::span<const formats::FrameChoice> frames,
                    std::span<const formats::NoiseFrame> noise, const RhythmTable& table,
                    double chipClock);

// The same, given VoiceInputOverChipDb(frames, noise, program, chipClock) as
// the caller measured it: the melodic program is then not played again.
void AddRhythmNoise(ym2413::WriteSequence& program, std::span<const formats::FrameChoice> frames,
                    std::span<const formats::NoiseFrame> noise, const RhythmTable& table,
                    double chipClock, std::optional<double> voiceInputOverChip);

}  // namespace voice
