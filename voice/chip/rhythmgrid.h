// The rhythm sounds as the noise plays them: a setting (which of the hi-hat,
// snare drum and top cymbal sound, and the F-numbers of channels 7 and 8
// whose phases shape them), the registers that play a setting, and the grid
// of settings the noise chooses from.
//
// The YM2413's only noise comes from three of its rhythm sounds: the hi-hat
// (HH) and snare drum (SD), whose waveforms are built from a noise generator
// and the phase of channel 7 (HH also of channel 8), and the top cymbal (TC),
// a square wave from the phases of channels 7 and 8. Rhythm mode gives
// channels 6-8 to the rhythm sounds and leaves channels 0-5 melodic; the
// preview's two channels are 0 and 1.
#pragma once

#include <vector>

#include "voice/chip/chipmapping.h"
#include "ym2413/registers.h"

namespace voice {

// The rhythm sounds used, as bits.
enum RhythmSound : unsigned { kHiHat = 1, kSnareDrum = 2, kTopCymbal = 4 };

struct RhythmSetting {
  unsigned sounds = 0;       // RhythmSound bits, not empty
  FrequencyRegisters ch7{};  // hi-hat and snare drum (and the cymbal's partner)
  FrequencyRegisters ch8{};  // top cymbal (and the hi-hat's partner)
  bool operator==(const RhythmSetting&) const = default;
};

// Every candidate setting: each non-empty set of sounds, with channels 7
// and 8 at one F-number per octave.
std::vector<RhythmSetting> RhythmGrid();

// The volume of a sound that is not heard.
inline constexpr int kQuietRhythm = 15;

// Rhythm mode on, every sound quiet and keyed off.
RegisterImage QuietRhythm();

// The rhythm registers for setting `s` at `volume`, keys set for `keyed`;
// channels 7 and 8 with SUS, so that a released sound falls slowly.
RegisterImage WithSetting(RegisterImage regs, const RhythmSetting& s, int volume, unsigned keyed);

// Every sound quiet, keys off, SUS cleared (the quicker release) and the
// phases of channels 7 and 8 stopped (F-number 0): a quieted sound still
// sounds a few units until its release ends, and with its phases still its
// waves no longer change sign, so what is left is a constant, not a hiss.
RegisterImage Silenced(RegisterImage regs);

// The writes from `a` to `b` of the registers the rhythm noise uses, in the
// order of a frame's writes: frequencies, then volumes, then the keys, so
// that a sound keyed on starts with its final settings.
std::vector<ym2413::RegisterWrite> RhythmWritesBetween(const RegisterImage& a,
                                                       const RegisterImage& b);

}  // namespace voice
