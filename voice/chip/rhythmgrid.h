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

// Every sound keyed off, SUS cleared and the phases of channels 7 and 8
// stopped (F-number 0); then rhythm mode off, so that channels 6-8 are
// melodic, keyed off, on the custom instrument at volume 15. Only a sound
// whose release has ended is silent: until then it gives the sign of its
// wave, a few units of the chip's output (ym2413.cpp), and the rhythm
// sounds' own release lasts about a quarter of a second, a floor between
// words. The custom instrument's release (the preview's, rate 9, or
// kSilentCustom's when the program has none) ends within three frames.
RegisterImage Silenced(RegisterImage regs);

// Whether the image has rhythm mode on.
bool RhythmOn(const RegisterImage& regs);

// A custom instrument for a program that has none of its own (no voiced
// frame): nothing but the quickest release (sustained envelope, RR 15).
inline constexpr std::uint8_t kSilentCustom[8] = {0x20, 0x20, 0, 0, 0, 0, 0x0F, 0x0F};

// The writes from `a` to `b` of the registers the rhythm noise uses, in the
// order of a frame's writes: frequencies, then volumes, then the keys, so
// that a sound keyed on starts with its final settings.
std::vector<ym2413::RegisterWrite> RhythmWritesBetween(const RegisterImage& a,
                                                       const RegisterImage& b);

}  // namespace voice
