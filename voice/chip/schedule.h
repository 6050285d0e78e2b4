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
#pragma once

#include <cstdint>
#include <vector>

#include "formats/registerschedule.h"
#include "voice/chip/chipprogram.h"

namespace voice {


// The chip sample (at chipRate) that plays at 44100 Hz sample time t.
std::int64_t ChipSampleAt(std::int64_t t, double chipRate);

// Times the program's frames as described above, following the main
// channel's phase as the chip advances it (F-number << block per sample in a
// 19-bit period, reset to 0 at key-on).
TimedProgram ScheduleAtPeriodStarts(const ChipProgram& program, double chipRate);

// Every frame at its start (offset 0).
TimedProgram ScheduleAtFrameStarts(const ChipProgram& program);

}  // namespace voice
