// When within its frame each frame's register writes take effect.
//
// A change of instrument, volume or frequency while a channel sounds jumps
// the chip's output from one waveform to another, which clicks. At the start
// of a period of the main channel's base frequency every operator phase of
// the tone is (nearly) zero, with feedback 0 the output is zero whatever the
// instrument, so changes made there do not click. A frame whose main channel
// sounds before and after its writes therefore applies them at the first
// period start within the frame (for pitches of 60 Hz and up there always is
// one); all other frames (key-on, silence, no period start found) apply them
// at the frame's start. Times are counted in samples of 44100 Hz, the VGM
// time base; the chip's own sample for time t is ChipSampleAt(t).
//
// A large change is spread over the frame rather than made at once (a jump
// of several volume steps is a step in the waveform's slope, heard as a
// click or, frame after frame, as a zipper): the volume of a channel that
// sounds before and after moves one 3 dB step at a time, and when only the
// modulator's level changes in the instrument, that level moves by up to
// kGlideLevelStep (0.75 dB each) at a time; each step lands on a period
// start, the steps spaced evenly over the period starts the frame has left.
// Everything else changes at the first step.
#pragma once

#include <cstdint>
#include <vector>

#include "voice/chip/chipprogram.h"
#include "ym2413/timedwrites.h"

namespace voice {


// The chip sample (at chipRate) that plays at 44100 Hz sample time t.
std::int64_t ChipSampleAt(std::int64_t t, double chipRate);

inline constexpr int kGlideLevelStep = 4;

// The register images a frame's change passes through, one per step, the
// last being `next`: at most maxSteps (at least one).
std::vector<RegisterImage> GlideImages(const RegisterImage& previous, const RegisterImage& next,
                                       int maxSteps);

// Times the program's frames as described above, following the main
// channel's phase as the chip advances it (F-number << block per sample in a
// 19-bit period, reset to 0 at key-on).
ym2413::WriteSequence ScheduleAtPeriodStarts(const ChipProgram& program, double chipRate);

// Every frame at its start.
ym2413::WriteSequence ScheduleAtFrameStarts(const ChipProgram& program);

}  // namespace voice
