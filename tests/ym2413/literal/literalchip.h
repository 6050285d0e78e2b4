// The chip emulation as it was first written, plainly: every sample computes
// every operator from the registers' decoded fields, with no cached state
// and no shortcut. Kept as the literal twin of ym2413/ym2413.cpp: the tests
// compare the two byte for byte, and bench/ym2413 times one against the
// other. An accuracy change to the chip is made in both.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "ym2413/ym2413.h"

namespace ym2413::literal {

class Chip {
 public:
  // The chip produces one sample per 72 master-clock cycles. Only the sample
  // rate depends on the clock; the chip's arithmetic is per sample.
  explicit Chip(double masterClockHz = kStandardClockHz);

  double masterClock() const { return clock_; }
  double sampleRate() const { return clock_ / 72.0; }

  // Back to the power-on state: all registers zero, all envelopes silent.
  void reset();
  // Writes one register (addresses 0x00-0x38 as on the chip; other addresses
  // are ignored). Takes effect from the next generated sample.
  void write(std::uint8_t address, std::uint8_t data);
  // Renders the next `samples` samples of the mixed output: the sum of the
  // channels' signed 9-bit values (rhythm sounds count twice, as on the chip).
  void generate(std::int16_t* out, std::size_t samples);

 private:
  enum class EgState : std::uint8_t { kDamp, kAttack, kDecay, kSustain, kRelease };

  // One instrument's fields for one operator, decoded from its register bytes.
  struct OperatorPatch {
    bool am = false, vibrato = false, sustained = false, ksr = false;
    int mult = 0, ksl = 0, totalLevel = 0, feedback = 0;
    bool rectified = false;
    int attack = 0, decay = 0, sustainLevel = 0, release = 0;
  };
  using Patch = std::array<OperatorPatch, 2>;  // modulator, carrier
  struct Operator {
    std::uint32_t phase = 0;  // 10.9 fixed point, one sine period = 2^19
    int env = 127;            // attenuation in 0.375 dB steps, 127 = silent
    EgState state = EgState::kRelease;
    int out = 0;              // last output, 12-bit magnitude with sign
    int previous = 0;         // the output before that (modulator feedback)
    bool key = false;
    std::uint32_t latchedStep = 0;  // the phase step worked out in the sample before
  };
  struct Channel {
    std::uint8_t fnumLow = 0, fnumHigh = 0, instrumentVolume = 0;  // registers 0x10/0x20/0x30+ch
    int fnum = 0, block = 0, instrument = 0, volume = 0;             // decoded from them
    bool key = false, sustainOn = false;
    Operator op[2];  // modulator, carrier
    Patch patch;     // decoded from the instrument's registers or ROM
  };

  static Patch decodePatch(const std::uint8_t* bytes);
  bool rhythmMode() const;
  const std::uint8_t* patchBytes(int channel) const;
  void refreshPatch(int channel);
  void updateKeys(int channel);
  int rate(const Channel& ch, const OperatorPatch& p, int r) const;
  int egAmount(int rate) const;
  int egAmountAt(int rate, std::uint32_t counter) const;
  void stepEnvelope(Channel& ch, int slot, const OperatorPatch& p, bool syncedDamp);
  std::uint32_t phaseStep(const Channel& ch, const OperatorPatch& p) const;
  void stepPhase(Channel& ch, int slot, const OperatorPatch& p);
  int attenuation(const Channel& ch, const OperatorPatch& p, int env, int level) const;
  int operatorOutput(int phaseIndex, int attenuation, bool rectified) const;
  int melodicSample(int channel);
  int rhythmSample();

  double clock_;
  // Tables computed from their defining formulas in the constructor.
  std::array<std::uint16_t, 256> logSin_{};  // -log2(sin) of a quarter wave, 1/256 units
  std::array<std::uint16_t, 256> exp_{};     // (2^(i/256) - 1) * 1024
  std::array<std::uint8_t, 16> kslBase_{};   // key scale level, 0.75 dB units, block 7
  std::array<std::uint8_t, 8> custom_{};     // registers 0x00-0x07
  std::uint8_t rhythm_ = 0;                  // register 0x0E
  std::array<Channel, kChannelCount> channels_{};
  std::uint32_t egCounter_ = 0;   // counts samples for the envelope rates
  std::uint32_t lfoCounter_ = 0;  // counts samples for AM and vibrato
  std::uint32_t noise_ = 1;       // 23-bit noise generator, stepped once per slot cycle
  std::uint32_t noiseCycles_ = 0; // its output bit at each of this sample's 18 cycles
  int hiHatHeld_ = 0;             // the hi-hat's output as the previous sample computed it
  int snareHeld_ = 0;             // the snare's output as the previous sample computed it
  int tremolo_ = 0;               // this sample's tremolo attenuation
};

}  // namespace ym2413::literal
