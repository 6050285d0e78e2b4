// A YM2413 (OPLL) FM sound chip emulation at the chip's own sample rate.
//
// Modelled from the chip's application manual, published measurements of the
// chip and reference renderings of a die-derived emulation: 9 two-operator
// channels (or 6 plus 5 rhythm sounds), the log-sine and exponential tables
// with the chip's integer arithmetic, the envelope generator with its damp,
// attack, decay, sustain and release phases, key scaling, AM and vibrato,
// and a signed output per channel whose negative half sits four units low.
// Registers are decoded through ym2413/registers.h.
//
// What is approximated rather than measured is listed in ym2413.cpp, next to
// the code concerned (search for "Approximation").
//
// Example:
//   ym2413::Chip chip;
//   auto iv = ym2413::InstrumentVolume(0, 1, 0);  // channel 0: instrument 1, loudest
//   chip.write(iv.address, iv.data);
//   for (auto w : ym2413::FnumRegisters(0, 290, 4, true)) chip.write(w.address, w.data);  // 440 Hz
//   std::vector<std::int16_t> out(49716);
//   chip.generate(out.data(), out.size());  // one second
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace ym2413 {

inline constexpr double kStandardClockHz = 3579545.0;
inline constexpr int kChannelCount = 9;
// One melodic channel at full level swings between -255 and +255.
inline constexpr int kChannelFullScale = 255;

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
    // Worked out from the registers when they change (refreshDerived), not
    // every sample: the level before the envelope and tremolo (TL or
    // volume plus key scaling), the phase step without vibrato, and the
    // envelope's effective rates.
    int level = 0;
    std::uint32_t step = 0;
    // The step the phase takes this sample: worked out in the sample
    // before (see stepPhase), so a pitch write reaches the phase a sample
    // after it reaches the rest of the chip.
    std::uint32_t latchedStep = 0;
    int rateDamp = 0, rateAttack = 0, rateDecay = 0, rateSustain = 0, rateRelease = 0;
  };
  // An operator that is off and stays off while no register changes:
  // released, or sustaining at the bottom, where a fall keeps it silent.
  static bool StaysOff(const Operator& op) {
    return op.env == 127 && (op.state == EgState::kRelease || op.state == EgState::kSustain);
  }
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
  void refreshDerived(int channel);
  void updateKeys(int channel);
  int rate(const Channel& ch, const OperatorPatch& p, int r) const;
  int egAmount(int rate, std::uint32_t counter) const;
  void stepEnvelope(Channel& ch, int slot, const OperatorPatch& p, bool syncedDamp);
  std::uint32_t phaseStep(const Channel& ch, const Operator& op, const OperatorPatch& p) const;
  void stepPhase(Channel& ch, int slot, const OperatorPatch& p);
  int attenuation(const Operator& op, const OperatorPatch& p) const;
  int operatorOutput(int phaseIndex, int attenuation, bool rectified) const;
  int melodicSample(int channel);
  int rhythmSample();

  double clock_;
  // Tables computed from their defining formulas in the constructor.
  std::array<std::uint16_t, 256> logSin_{};  // -log2(sin) of a quarter wave, 1/256 units
  std::array<std::uint16_t, 512> halfLogSin_{};  // logSin_ over a half wave (the quarter mirrored)
  std::array<std::uint16_t, 256> exp_{};     // (2^(i/256) - 1) * 1024
  // The output magnitude for every sum of a log-sine value and an
  // attenuation (at most 2137 + 127 * 16): exp_ with its shift applied once.
  std::array<std::uint16_t, 17 * 256> magnitude_{};
  std::array<std::uint8_t, 16> kslBase_{};   // key scale level, 0.75 dB units, block 7
  std::array<std::uint8_t, 8> custom_{};     // registers 0x00-0x07
  std::uint8_t rhythm_ = 0;                  // register 0x0E
  bool rhythmMode_ = false;                  // decoded from it
  std::array<Channel, kChannelCount> channels_{};
  std::uint32_t egCounter_ = 0;   // counts samples for the envelope rates
  std::uint32_t lfoCounter_ = 0;  // counts samples for AM and vibrato
  std::uint32_t noise_ = 1;       // 23-bit noise generator, stepped once per slot cycle
  std::uint32_t noiseCycles_ = 0; // its output bit at each of this sample's 18 cycles
  int hiHatHeld_ = 0;             // the hi-hat's output as the previous sample computed it
  int snareHeld_ = 0;             // the snare's output as the previous sample computed it
  int tremolo_ = 0;               // this sample's tremolo attenuation
};

}  // namespace ym2413
