// The literal twin of ym2413/ym2413.cpp (see literalchip.h); the hardware
// it models is described there.
#include "tests/ym2413/literal/literalchip.h"

#include "ym2413/registers.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace ym2413::literal {
namespace {

// Built-in instruments 1..15, then the rhythm patches (bass drum,
// hi-hat/snare, tom-tom/top cymbal), in the custom instrument's register
// layout, as read from the chip's die (the references' rom-patches.tsv).
constexpr std::uint8_t kRom[18][8] = {
    {0x71, 0x61, 0x1E, 0x17, 0xD0, 0x78, 0x00, 0x17},  // 1 violin
    {0x13, 0x41, 0x1A, 0x0D, 0xD8, 0xF7, 0x23, 0x13},  // 2 guitar
    {0x13, 0x01, 0x99, 0x00, 0xF2, 0xC4, 0x11, 0x23},  // 3 piano
    {0x31, 0x61, 0x0E, 0x07, 0xA8, 0x64, 0x70, 0x27},  // 4 flute
    {0x32, 0x21, 0x1E, 0x06, 0xE0, 0x76, 0x00, 0x28},  // 5 clarinet
    {0x31, 0x22, 0x16, 0x05, 0xE0, 0x71, 0x00, 0x18},  // 6 oboe
    {0x21, 0x61, 0x1D, 0x07, 0x82, 0x81, 0x10, 0x07},  // 7 trumpet
    {0x23, 0x21, 0x2D, 0x14, 0xA2, 0x72, 0x00, 0x07},  // 8 organ
    {0x61, 0x61, 0x1B, 0x06, 0x64, 0x65, 0x10, 0x17},  // 9 horn
    {0x41, 0x61, 0x0B, 0x18, 0x85, 0xF7, 0x71, 0x07},  // 10 synthesizer
    {0x13, 0x01, 0x83, 0x11, 0xFA, 0xE4, 0x10, 0x04},  // 11 harpsichord
    {0x17, 0xC1, 0x24, 0x07, 0xF8, 0xF8, 0x22, 0x12},  // 12 vibraphone
    {0x61, 0x50, 0x0C, 0x05, 0xC2, 0xF5, 0x20, 0x42},  // 13 synthesizer bass
    {0x01, 0x01, 0x55, 0x03, 0xC9, 0x95, 0x03, 0x02},  // 14 acoustic bass
    {0x61, 0x41, 0x89, 0x03, 0xF1, 0xE4, 0x40, 0x13},  // 15 electric guitar
    {0x01, 0x01, 0x18, 0x0F, 0xDF, 0xF8, 0x6A, 0x6D},  //  bd
    {0x01, 0x01, 0x00, 0x00, 0xC8, 0xD8, 0xA7, 0x48},  //  hh/sd
    {0x05, 0x01, 0x00, 0x00, 0xF8, 0xAA, 0x59, 0x55},  //  tom/tc
};

// Frequency multiple times two: MULT 0 is one half; 11, 13 and 15 repeat
// their neighbours (10, 12, 15).
constexpr int kMultTimes2[16] = {1, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 20, 24, 24, 30, 30};

// Which of eight successive envelope opportunities step, by the rate's two
// low bits: 4, 5, 6 or 7 out of 8.
constexpr std::uint8_t kRatePattern[4][8] = {
    {0, 1, 0, 1, 0, 1, 0, 1},
    {0, 1, 0, 1, 1, 1, 0, 1},
    {0, 1, 1, 1, 0, 1, 1, 1},
    {0, 1, 1, 1, 1, 1, 1, 1},
};

// Vibrato: eight steps of 1024 samples (6.1 Hz). The F-number moves in
// half units by its own top three bits (fnum >> 6) at the peaks and by those
// bits shifted right once at the steps between, about 14 cents at the peak.
// The half step's truncation is what the references show: with quarter
// units (step * (fnum >> 6) / 4) the vibrato cases at F-number 290 agree,
// where both forms are equal, but the built-in instruments with vibrato at
// F-number 363 drift from them (violin 2020 LSB RMS sample error, 46 with
// the truncated half step, a steady tone's floor).
constexpr int kVibratoPattern[8] = {0, 1, 2, 1, 0, -1, -2, -1};
int VibratoHalfUnits(int fnum, int step) {
  if (step == 0) return 0;
  const int magnitude = (fnum >> 6) >> (2 - (step < 0 ? -step : step));
  return step < 0 ? -magnitude : magnitude;
}

// Tremolo: 210 steps of 64 samples (3.7 Hz), a triangle from 0 to 26 halves
// of an attenuation step (4.875 dB), with the chip's uneven step lengths.
// At reset the triangle stands three steps into its run at zero: the
// references' AM case (lfo_am_mod) matches ours sample for sample with that
// start (1070 -> 53 LSB RMS error, a steady tone's floor; its LSD 1.34 ->
// 0.06 dB); a step either side leaves 610.
constexpr int kTremoloStart = 3;
int TremoloLevel(std::uint32_t counter) {
  const int p = static_cast<int>(((counter >> 6) + kTremoloStart) % 210);
  int level;
  if (p < 7) {
    level = 0;
  } else if (p < 107) {
    level = 1 + (p - 7) / 4;
  } else if (p < 110) {
    level = 26;
  } else {
    level = 25 - (p - 110) / 4;
  }
  return level >> 1;
}

// A sounding operator in its negative half reads this many units lower than
// its value says, even when its level rounds to zero: the references show a
// constant step on every negative half wave (and exact silence once the
// operator is off).
constexpr int kSignLeak = 4;

constexpr int kDampEnd = 124;
constexpr int kSilent = 127;
constexpr std::uint32_t kPhaseMask = (1u << 19) - 1;

}  // namespace

Chip::Chip(double masterClockHz) : clock_(masterClockHz) {
  for (int i = 0; i < 256; ++i) {
    const double s = std::sin((i + 0.5) * std::numbers::pi / 512.0);
    logSin_[i] = static_cast<std::uint16_t>(std::lround(-std::log2(s) * 256.0));
    exp_[i] = static_cast<std::uint16_t>(std::lround((std::exp2(i / 256.0) - 1.0) * 1024.0));
  }
  // Key scale level at block 7 by the F-number's top four bits: 6 dB per
  // octave above the lowest band, in 0.75 dB units, rounded up.
  kslBase_[0] = 0;
  for (int i = 1; i < 16; ++i) {
    kslBase_[i] = static_cast<std::uint8_t>(std::ceil(24.0 + 8.0 * std::log2(i)));
  }
  reset();
}

void Chip::reset() {
  custom_.fill(0);
  rhythm_ = 0;
  channels_ = {};
  egCounter_ = 0;
  lfoCounter_ = 0;
  noise_ = 1;
  noiseCycles_ = 0;
  hiHatHeld_ = 0;
  snareHeld_ = 0;
  for (int c = 0; c < kChannelCount; ++c) refreshPatch(c);
}

Chip::Patch Chip::decodePatch(const std::uint8_t* b) {
  const Instrument instrument = DecodeInstrument(std::span<const std::uint8_t, 8>(b, 8));
  Patch patch;
  const OperatorFields* fields[2] = {&instrument.modulator, &instrument.carrier};
  for (int slot = 0; slot < 2; ++slot) {
    const OperatorFields& f = *fields[slot];
    OperatorPatch& p = patch[slot];
    p.am = f.am;
    p.vibrato = f.vibrato;
    p.sustained = f.sustained;
    p.ksr = f.ksr;
    p.mult = f.mult;
    p.ksl = f.ksl;
    p.rectified = f.halfSine;
    p.attack = f.attack;
    p.decay = f.decay;
    p.sustainLevel = f.sustainLevel;
    p.release = f.release;
  }
  patch[0].totalLevel = instrument.totalLevel;
  patch[0].feedback = instrument.feedback;
  return patch;
}

const std::uint8_t* Chip::patchBytes(int channel) const {
  if (rhythmMode() && channel >= 6) return kRom[15 + (channel - 6)];
  const int instrument = channels_[channel].instrument;
  return instrument == 0 ? custom_.data() : kRom[instrument - 1];
}

bool Chip::rhythmMode() const { return DecodeRhythm(rhythm_).rhythmMode; }

void Chip::refreshPatch(int channel) { channels_[channel].patch = decodePatch(patchBytes(channel)); }

// Each operator's key is the channel's key bit, or in rhythm mode its rhythm
// bit. A rising key starts the damp phase; a falling one the release.
void Chip::updateKeys(int channel) {
  Channel& ch = channels_[channel];
  bool keys[2] = {ch.key, ch.key};
  if (rhythmMode()) {
    const RhythmControl r = DecodeRhythm(rhythm_);
    if (channel == 6) keys[0] = keys[1] = ch.key || r.bassDrum;
    if (channel == 7) keys[0] = ch.key || r.hiHat, keys[1] = ch.key || r.snareDrum;
    if (channel == 8) keys[0] = ch.key || r.tomTom, keys[1] = ch.key || r.topCymbal;
  }
  for (int slot = 0; slot < 2; ++slot) {
    Operator& op = ch.op[slot];
    if (keys[slot] && !op.key) op.state = EgState::kDamp;
    // A voice's modulator ignores key-off: only the carrier releases, so a
    // released note keeps its timbre. The single-operator rhythm sounds
    // release on their own keys.
    const bool singleOperator = rhythmMode() && channel >= 7;
    if (!keys[slot] && op.key && (slot == 1 || singleOperator)) op.state = EgState::kRelease;
    op.key = keys[slot];
  }
}

void Chip::write(std::uint8_t address, std::uint8_t data) {
  if (address < custom_.size()) {
    custom_[address] = data;
    for (int c = 0; c < kChannelCount; ++c) refreshPatch(c);
  } else if (address == kRhythmAddress) {
    rhythm_ = data & 0x3F;
    for (int c = 6; c < kChannelCount; ++c) {
      refreshPatch(c);
      updateKeys(c);
    }
  } else if (address >= kFnumLowBase && address < kFnumLowBase + kChannelCount) {
    Channel& ch = channels_[address - kFnumLowBase];
    ch.fnumLow = data;
    ch.fnum = DecodePitch(ch.fnumLow, ch.fnumHigh).fnum;
  } else if (address >= kFnumHighBase && address < kFnumHighBase + kChannelCount) {
    Channel& ch = channels_[address - kFnumHighBase];
    ch.fnumHigh = data;
    const ChannelPitch pitch = DecodePitch(ch.fnumLow, ch.fnumHigh);
    ch.fnum = pitch.fnum;
    ch.block = pitch.block;
    ch.key = pitch.key;
    ch.sustainOn = pitch.sustain;
    updateKeys(address - kFnumHighBase);
  } else if (address >= kInstrumentVolumeBase && address < kInstrumentVolumeBase + kChannelCount) {
    Channel& ch = channels_[address - kInstrumentVolumeBase];
    ch.instrumentVolume = data;
    const InstrumentVolumeFields fields = DecodeInstrumentVolume(data);
    ch.instrument = fields.instrument;
    ch.volume = fields.volume;
    refreshPatch(address - kInstrumentVolumeBase);
  }
}

// The effective 6-bit rate of a 4-bit rate field: four times the field plus
// the key scale offset (block and F-number top bit), which KSR=0 divides by 4.
int Chip::rate(const Channel& ch, const OperatorPatch& p, int r) const {
  if (r == 0) return 0;
  const int keyCode = (ch.block << 1) | (ch.fnum >> 8);
  return std::min(63, 4 * r + (p.ksr ? keyCode : keyCode >> 2));
}

// How many attenuation steps the envelope takes at this sample. Rates below
// 52 step by one, once every 2^(13 - rate/4) samples and only where the rate
// pattern says so.
int Chip::egAmount(int r) const { return egAmountAt(r, egCounter_); }

// The same at another value of the counter: a voice's damp reads it a few
// samples ahead.
int Chip::egAmountAt(int r, std::uint32_t counter) const {
  if (r < 4) return 0;
  const int high = r >> 2;
  const int low = r & 3;
  if (high <= 12) {
    const int shift = 13 - high;
    if (counter & ((1u << shift) - 1)) return 0;
    return kRatePattern[low][(counter >> shift) & 7];
  }
  return kRatePattern[low][counter & 7] << (high - 13);
}

namespace {
// A falling envelope that reaches 124 (46.5 dB) switches the operator off at
// once: the chip tests the top five bits of the attenuation. The references
// fall silent 124/127 of the full fall's time after key-off (RR 4: 1693 ms,
// RR 8: 106 ms), and a percussive tone held down goes silent rather than
// sitting at the envelope's floor.
int Fall(int env, int amount) {
  env += amount;
  return env >= kDampEnd ? kSilent : env;
}
}  // namespace

void Chip::stepEnvelope(Channel& ch, int slot, const OperatorPatch& p, bool syncedDamp) {
  Operator& op = ch.op[slot];
  switch (op.state) {
    case EgState::kDamp: {
      // A voice's damp steps on the counter 8 samples ahead at a rate whose two
      // low bits are 1, 4 at the others, and ends at
      // the first sample that starts at 124 or more; a rhythm sound's single
      // operator ends its damp once its step takes it there.
      const int before = op.env;
      if (syncedDamp) {
        const int r = rate(ch, p, 12);
        op.env = std::min(kSilent, op.env + egAmountAt(r, egCounter_ + ((r & 3) == 1 ? 8 : 4)));
        if (before < kDampEnd) break;
      } else {
        op.env = std::min(kSilent, op.env + egAmount(rate(ch, p, 12)));
        if (op.env < kDampEnd) break;
      }
      // The carrier ends the damp of a voice for both operators; the single
      // operators of the rhythm sounds end their own.
      if (syncedDamp && slot == 0) break;
      const int first = syncedDamp ? 0 : slot;
      for (int s = first; s <= slot; ++s) {
        Operator& o = ch.op[s];
        o.state = EgState::kAttack;
        o.phase = 0;
        if (rate(ch, ch.patch[s], ch.patch[s].attack) >= 60) o.env = 0;
      }
      break;
    }
    case EgState::kAttack: {
      const int r = rate(ch, p, p.attack);
      if (r >= 60) {
        op.env = 0;
      } else {
        const int amount = egAmount(r);
        // Each step removes 7/32 of the attenuation and two more steps
        // (see "attack curve" above); faster rates take several steps.
        for (int k = 0; k < amount; ++k) op.env = std::max(0, op.env - ((7 * op.env + 26) >> 5) - 2);
      }
      if (op.env == 0) op.state = EgState::kDecay;
      break;
    }
    case EgState::kDecay:
      if (op.env < p.sustainLevel * 8) {
        op.env = Fall(op.env, egAmount(rate(ch, p, p.decay)));
      }
      if (op.env >= p.sustainLevel * 8) op.state = EgState::kSustain;
      break;
    case EgState::kSustain:
      // A percussive tone keeps falling at the release rate while keyed.
      if (!p.sustained) op.env = Fall(op.env, egAmount(rate(ch, p, p.release)));
      break;
    case EgState::kRelease: {
      // Released: the channel's sustain bit forces rate 5; a percussive
      // tone falls at rate 7; a sustained one at its release rate.
      const int r = ch.sustainOn ? 5 : (p.sustained ? p.release : 7);
      op.env = Fall(op.env, egAmount(rate(ch, p, r)));
      break;
    }
  }
}

std::uint32_t Chip::phaseStep(const Channel& ch, const OperatorPatch& p) const {
  int f2 = 2 * ch.fnum;
  if (p.vibrato) f2 += VibratoHalfUnits(ch.fnum, kVibratoPattern[(lfoCounter_ >> 10) & 7]);
  return (static_cast<std::uint32_t>(f2 * kMultTimes2[p.mult]) << ch.block) >> 2;
}

// The step reaches the phase adder a sample after it is worked out.
void Chip::stepPhase(Channel& ch, int slot, const OperatorPatch& p) {
  Operator& op = ch.op[slot];
  op.phase = (op.phase + op.latchedStep) & kPhaseMask;
  op.latchedStep = phaseStep(ch, p);
}

// Envelope plus the operator's level (total level in 0.75 dB steps, or a
// volume in 3 dB steps, given as `level` in 0.375 dB steps), key scaling and
// tremolo, clamped to the envelope's range.
int Chip::attenuation(const Channel& ch, const OperatorPatch& p, int env, int level) const {
  int att = env + level;
  if (p.ksl) {
    // 6 dB per octave is twice the base; 3 dB once; 1.5 dB half of it.
    const int base = std::max(0, kslBase_[ch.fnum >> 5] - 8 * (7 - ch.block));
    att += (2 * base) >> (3 - p.ksl);
  }
  if (p.am) att += tremolo_;
  return std::min(att, kSilent);
}

// The operator's output: a 12-bit magnitude and the sign of the phase's
// second half. A negative value is handed on as its ones' complement
// (-magnitude - 1), as a sign-magnitude number inverted bit by bit: the
// modulator's input to the carrier's phase and to its own feedback carries
// that extra -1. (The references show it in the waveform of quiet tones,
// whose zero crossings move by a sample without it, and in the spectrum of
// strong feedback.) The half-sine wave's negative half is a negative zero.
int Chip::operatorOutput(int phaseIndex, int att, bool rectified) const {
  const bool negative = (phaseIndex & 0x200) != 0;
  int magnitude = 0;
  if (!(negative && rectified)) {
    int quarter = phaseIndex & 0xFF;
    if (phaseIndex & 0x100) quarter ^= 0xFF;
    const int log = logSin_[quarter] + (att << 4);
    const int shift = log >> 8;
    if (shift <= 12) magnitude = ((exp_[(log & 0xFF) ^ 0xFF] | 0x400) << 1) >> shift;
  }
  return negative ? ~magnitude : magnitude;
}


namespace {
// An operator whose release has run its course is switched off: it outputs
// nothing, rather than its sine at the largest attenuation (the chip mutes
// an operator separately from its attenuation).
bool IsOff(int env) { return env >= kSilent; }

// A channel's (or rhythm sound's) output: the operator's 12-bit magnitude
// without its four low bits, with the sign of its phase; the negative half
// sits kSignLeak units lower. An operator that is off outputs zero.
int ToDac(int out, bool off) {
  if (off) return 0;
  if (out >= 0) return out >> 4;
  return -((~out) >> 4) - kSignLeak;
}
}  // namespace

int Chip::melodicSample(int channel) {
  Channel& ch = channels_[channel];
  const Patch& patch = ch.patch;
  Operator& mod = ch.op[0];
  Operator& car = ch.op[1];
  // A channel that has never sounded (or has fully died away) at F-number 0
  // outputs zero and does not change: skip the arithmetic.
  if (ch.fnum == 0 && mod.state == EgState::kRelease && car.state == EgState::kRelease &&
      mod.env == kSilent && car.env == kSilent && mod.out == 0 && mod.previous == 0 &&
      car.out == 0 && (mod.phase >> 9) == 0 && (car.phase >> 9) == 0 && mod.latchedStep == 0 &&
      car.latchedStep == 0) {
    return 0;
  }
  // Feedback: the modulator's last two outputs, each without its lowest bit,
  // added and scaled so that FB 7 swings the phase by 4 pi at full level
  // (FB 1 by pi/16). Dropping the bits before the sum, not after, is what
  // the references' strong-feedback spectra need.
  const int feedback = patch[0].feedback
                           ? ((mod.out >> 1) + (mod.previous >> 1)) >> (8 - patch[0].feedback)
                           : 0;
  const int modIndex = static_cast<int>((mod.phase >> 9) + feedback) & 0x3FF;
  const int modOut =
      IsOff(mod.env)
          ? 0
          : operatorOutput(modIndex, attenuation(ch, patch[0], mod.env, 2 * patch[0].totalLevel),
                           patch[0].rectified);
  // The carrier reads the modulator's output of the previous sample: the
  // modulator's result is latched before it reaches the carrier's adder.
  const int carIndex = static_cast<int>((car.phase >> 9) + mod.out) & 0x3FF;
  mod.previous = mod.out;
  mod.out = modOut;
  car.out = IsOff(car.env)
                ? 0
                : operatorOutput(carIndex, attenuation(ch, patch[1], car.env, 8 * ch.volume),
                                 patch[1].rectified);
  for (int slot = 0; slot < 2; ++slot) {
    stepPhase(ch, slot, patch[slot]);
    stepEnvelope(ch, slot, patch[slot], true);
  }
  return ToDac(car.out, IsOff(car.env));
}

// Rhythm mode: channel 6 is the bass drum; the modulator and carrier of
// channel 7 are the hi-hat and snare drum, those of channel 8 the tom-tom and
// top cymbal, each at the volume of its register nibble. Each sound counts
// twice in the mix.
namespace {
// A metallic square wave from bits of a hi-hat phase and a top-cymbal phase
// (10-bit indexes): high unless bits 2 and 7 of the hi-hat's agree and bit 3
// of both and bit 5 of the cymbal's all agree.
int Metallic(int hh, int cym) {
  return (((hh >> 2) ^ (hh >> 7)) | ((hh >> 3) ^ (cym >> 3)) | ((cym >> 3) ^ (cym >> 5))) & 1;
}
}  // namespace

int Chip::rhythmSample() {
  int sum = 2 * melodicSample(6);
  Channel& c7 = channels_[7];
  Channel& c8 = channels_[8];
  const int hh = static_cast<int>(c7.op[0].phase >> 9);
  const int cym = static_cast<int>(c8.op[1].phase >> 9);
  // The top cymbal: the metallic wave of this sample's phases gives its sign,
  // at full level. (Fitted to the references' top cymbal sample by sample: it
  // matches every sample that the 44.1 kHz rendering resolves.)
  const int cymIndex = Metallic(hh, cym) ? 0x300 : 0x100;
  // The hi-hat's phase of the next sample, which the hi-hat and the snare
  // are worked out from.
  const int hhNext = static_cast<int>(((c7.op[0].phase + c7.op[0].latchedStep) & kPhaseMask) >> 9);
  // The snare: bit 8 of the hi-hat's phase gives its sign; the noise at
  // cycle 16, against that bit, switches it between full level and zero.
  // Like the hi-hat, the snare reads the hi-hat's phase a sample ahead (the
  // phase that channel 7's modulator slot holds once this sample's step is
  // added), and the output stage takes the snare a sample after it is
  // worked out: the mix holds the previous sample's snare. So the snare
  // sounds the hi-hat's phase bit of this sample against the noise at cycle
  // 16 of the previous sample, two slot cycles before this sample's first.
  // (Read from the references' snare hits in rhy_pattern, 200 and 600 ms:
  // worked out from this sample's phase and played at once, they correlate
  // 0.97 with ours at a lag of one 44.1 kHz sample and are 1.82 and 2.09 dB
  // (LSD) away; as here, 1.00 at no lag and 0.86 and 0.72 dB. Any other
  // noise cycle tried (0, 1, 8, 13-15, 17) takes rhy_pattern's median LSD
  // from 0.80 to 1.69-1.74 dB.)
  const int hh8 = (hhNext >> 8) & 1;
  const int sdNoise = static_cast<int>((noiseCycles_ >> 16) & 1);
  const int sdIndex = (hh8 ? 0x200 : 0) | ((hh8 ^ sdNoise) ? 0x100 : 0);
  const int tomIndex = static_cast<int>(c8.op[0].phase >> 9);
  auto sound = [&](Channel& ch, int slot, int index, int level) {
    Operator& op = ch.op[slot];
    op.out = IsOff(op.env)
                 ? 0
                 : operatorOutput(index, attenuation(ch, ch.patch[slot], op.env, level), false);
    sum += 2 * ToDac(op.out, IsOff(op.env));
  };
  const RhythmVolumes volumes =
      DecodeRhythmVolumes(channels_[6].instrumentVolume, c7.instrumentVolume, c8.instrumentVolume);
  {
    // The hi-hat is worked out a sample ahead of the other rhythm sounds:
    // from its own phase of the next sample, the cymbal's phase of this one
    // and the noise at cycle 13. The metallic wave gives its sign; the noise,
    // against that wave, chooses between two magnitudes (sin 73 and 18
    // degrees). The output stage reads the rhythm sounds twice a sample, and
    // the hi-hat changes in between: it sums this value and the one held from
    // the previous sample.
    Operator& op = c7.op[0];
    const int metallic = Metallic(hhNext, cym);
    const int noise = static_cast<int>((noiseCycles_ >> 13) & 1);
    const int index = (metallic ? 0x200 : 0) | ((metallic ^ noise) ? 0xD0 : 0x34);
    const bool off = IsOff(op.env);
    op.out = off ? 0 : operatorOutput(index, attenuation(c7, c7.patch[0], op.env, 8 * volumes.hiHat), false);
    const int value = ToDac(op.out, off);
    sum += hiHatHeld_ + value;
    hiHatHeld_ = value;
  }
  {
    Operator& op = c7.op[1];
    const bool off = IsOff(op.env);
    op.out = off ? 0 : operatorOutput(sdIndex, attenuation(c7, c7.patch[1], op.env, 8 * volumes.snareDrum), false);
    sum += 2 * snareHeld_;
    snareHeld_ = ToDac(op.out, off);
  }
  sound(c8, 0, tomIndex, 8 * volumes.tomTom);
  sound(c8, 1, cymIndex, 8 * volumes.topCymbal);
  for (Channel* ch : {&c7, &c8}) {
    for (int slot = 0; slot < 2; ++slot) {
      stepPhase(*ch, slot, ch->patch[slot]);
      stepEnvelope(*ch, slot, ch->patch[slot], false);
    }
  }
  return sum;
}

void Chip::generate(std::int16_t* out, std::size_t samples) {
  for (std::size_t i = 0; i < samples; ++i) {
    tremolo_ = TremoloLevel(lfoCounter_);
    // The noise generator steps once per slot cycle, 18 times a sample; each
    // rhythm sound reads its output bit at its own cycle.
    noiseCycles_ = 0;
    for (int cycle = 0; cycle < 18; ++cycle) {
      noiseCycles_ |= (noise_ & 1u) << cycle;
      const std::uint32_t bit = (noise_ ^ (noise_ >> 14)) & 1;
      noise_ = (noise_ >> 1) | (bit << 22);
    }
    const bool rhythm = rhythmMode();
    int sum = 0;
    for (int c = 0; c < (rhythm ? 6 : kChannelCount); ++c) sum += melodicSample(c);
    if (rhythm) sum += rhythmSample();
    out[i] = static_cast<std::int16_t>(sum);
    ++egCounter_;
    ++lfoCounter_;
  }
}

}  // namespace ym2413::literal
