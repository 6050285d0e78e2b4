// A tone set: which custom instrument the tone recording plays as tone h.
//
// The table builder gives a tone's number no meaning, so the recording may
// hold any 16384 instruments. A set is described, not listed: it is a row of
// families, each every combination of 16 carriers x its modulators x its
// modulator levels, the carrier varying fastest, then the modulator, then the
// level. Families hold multiples of 16 tones, so tone h always plays the
// carrier in slot h mod 16 of its family; slot 0 is special because the
// converter matches tones whose number is a multiple of 16 against the
// frame's spectrum at twice its pitch and reports that doubled pitch.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "ym2413/registers.h"

namespace tonerecording {

using InstrumentBytes = ym2413::InstrumentBytes;

// The fields of the custom instrument that a tone set chooses. Everything
// else is fixed for every tone of every set, so that the tone is steady once
// keyed on: no AM or vibrato, sustained envelope, KSR 0, KSL 0, AR 15, DR 0,
// SL 0, RR 15, carrier at the channel's volume.
struct InstrumentFields {
  int carrierMult = 1;             // MULT register 0..15 (0 = 1/2; 11, 13, 14 = 10, 12, 15)
  bool carrierHalfSine = false;    // DC
  int modulatorMult = 1;           // MULT register 0..15
  bool modulatorHalfSine = false;  // DM
  int modulatorLevel = 0;          // modulator TL 0..63 (0.75 dB steps, 0 = deepest)
  int feedback = 0;                // modulator feedback 0..7
  bool operator==(const InstrumentFields&) const = default;
};

// Registers 0x00-0x07 of the custom instrument. Fields out of range are
// refused (std::invalid_argument): a set must not alias two instruments.
InstrumentBytes EncodeInstrument(const InstrumentFields& fields);
// The chosen fields back from registers 0x00-0x07 (the fixed ones are not
// checked).
InstrumentFields DecodeInstrument(const InstrumentBytes& bytes);

struct CarrierChoice {
  int mult = 1;
  bool halfSine = false;
};
struct ModulatorChoice {
  int mult = 1;
  bool halfSine = false;
  int feedback = 0;
};

struct ToneFamily {
  std::array<CarrierChoice, 16> carriers;  // slot = tone mod 16
  std::vector<ModulatorChoice> modulators;
  std::vector<int> levels;  // modulator TL
  int size() const { return 16 * static_cast<int>(modulators.size() * levels.size()); }
};

class ToneSet {
 public:
  // Refuses (std::invalid_argument) families that do not add up to 16384
  // tones or hold a field out of range.
  ToneSet(std::string name, std::string description, std::vector<ToneFamily> families);

  const std::string& name() const { return name_; }
  const std::string& description() const { return description_; }
  const std::vector<ToneFamily>& families() const { return families_; }

  // Fields of tone h, 0..16383 (std::out_of_range beyond).
  InstrumentFields Fields(int tone) const;
  InstrumentBytes Registers(int tone) const { return EncodeInstrument(Fields(tone)); }
  // The lowest tone number with these fields, -1 if the set has none.
  int ToneOf(const InstrumentFields& fields) const;

 private:
  std::string name_, description_;
  std::vector<ToneFamily> families_;
};

// The 16 carrier slots of a family from a list of 16 multiples, all sine
// or all half-sine.
std::array<CarrierChoice, 16> Carriers(const std::array<int, 16>& mults, bool halfSine = false);
// Every modulator of the given multiples, waveforms and feedbacks, multiple
// varying slowest, then the waveform, then the feedback.
std::vector<ModulatorChoice> Modulators(const std::vector<int>& mults,
                                        const std::vector<bool>& halfSines,
                                        const std::vector<int>& feedbacks);
// Modulator levels first, first + step, ... (count of them).
std::vector<int> Levels(int first, int step, int count);

}  // namespace tonerecording
