// The YM2413 emulation. Units used throughout:
//  - phase: 19-bit accumulator, the top 10 bits index one sine period;
//  - attenuation: 7 bits of 0.375 dB (the envelope's own unit), 127 = silent;
//  - log domain: 1/256 of a factor two; one attenuation step is 16 of these;
//  - operator output: 12-bit magnitude with a sign, a negative value passed
//    on as its ones' complement; a channel's output is the carrier's
//    magnitude shifted right by 4, with its sign (one unit of the output is
//    1/255 of a full channel).
//
// What the chip does, as this file models it (from the application manual,
// published measurements and reference renderings of a die-derived
// emulation of the chip, scored by ctest's render_reference_cases):
//  - Each channel is a modulator and a carrier. The carrier's phase index is
//    offset by the modulator's output of the previous sample, in full: a
//    modulator at TL 0 swings the carrier's phase by 25.07 rad at its peak.
//  - The modulator feeds back the sum of its last two outputs, each without
//    its lowest bit, scaled by FB.
//  - Key-on damps the sounding note (rate 12) before the attack; the attack
//    removes 7/32 of the attenuation plus two steps per step, decay and
//    release add one step per step; an envelope that falls to 124 switches
//    the operator off. Key-off releases the carrier only: the modulator
//    keeps its envelope.
//  - A sounding operator's negative half reads four units below its value
//    (so a quiet tone still swings by about four units); an operator that is
//    off outputs exactly zero.
//  - The instrument ROM is the die's (rom-patches.tsv of the references).
//  - Rhythm mode: the bass drum is channel 6 as a voice; the hi-hat, snare,
//    tom-tom and top cymbal are single operators of channels 7 and 8, the
//    metallic ones built from phase bits (fitted sample by sample to the
//    references' top cymbal) and a 23-bit noise generator (taps 0 and 14,
//    from state 1 at reset, one step per slot cycle, 18 a sample). The
//    noise, against the phase bit that gives the sign, picks the hi-hat's
//    magnitude (at cycle 13) and switches the snare on or off (at cycle 16).
//    Each sound counts twice; the hi-hat is worked out a sample ahead and
//    changes between the two reads, so the mix holds two successive values.
//    (Read back from the references' hi-hat, which this matches sample for
//    sample from reset.)
//
// Approximations (everything not listed follows the chip's documented,
// measured or reference-rendered behaviour, as far as the references show):
//  - Approximation (attack curve): the attack step (7/32 of the attenuation
//    plus two) is fitted to the references' attack plateaus (127, 97, 73,
//    55, 41, 30, 21, 14, 9, 5, 2, 0 at AR 6); it gives their times to -1 dB
//    (AR 4/8/10/12: 133/8.4/2.21/0.60 ms) within 2 %, but the chip's own
//    arithmetic for it is not known.
//  - Approximation (fastest rates): rates 52..63 step every sample by the
//    rate pattern bit times 1, 2 or 4, doubling per rate group.
//  - Approximation (damp): after key-on, the envelope rises at rate 12 (plus
//    key scaling) until it reaches 124 or more, then the attack starts and
//    both operators' phases restart from zero, triggered by the carrier. A
//    voice's carrier tests the attenuation it starts the sample with, before
//    the sample's step, and its damp steps on the envelope counter a few
//    samples ahead (kDampLead: 8 at a rate whose two low bits are 1, 4 at
//    the others). A key-on from silence ends the damp at once either way
//    (127); a key-on during a release restarts the phase, in the
//    references, one to three samples from where a damp tested after its
//    step on this sample's counter restarts it, by where the key-on falls
//    in the rate pattern, and only these rules put it back:
//    retrig_attack_ar6 772 -> 97 LSB RMS sample error; the speech items'
//    median distance 0.924 -> 0.726 dB with a lead of 4 throughout, 0.699
//    with 8 at rate 12 plus one (the custom instrument's key-ons at blocks
//    2-3 then fit at no offset, 15 of 18), every sentence closer each time,
//    no other case moved. The test alone leaves the retrigger case at 1552
//    (speech 0.823); without the test only leads 3 and 5 fit that case,
//    and speech is then at 0.95 and 0.92. In the damp's 16-sample cycle of
//    eight ticks the leads put its steps on ticks 1,3,5,7 at rate 12,
//    0,1,3,5,7 at 12 plus one, 0,1,3,4,5,7 at plus two and all but 6 at
//    plus three: each rate's ticks are the slower one's and more, as a
//    counter's patterns would be. Why the damp reads the counter ahead of
//    the other phases is not known (the slots' order within the sample is
//    the likely reason). The rhythm sounds' single operators keep the plain
//    damp: the same rule takes the words' rhythm frames further from the
//    references (kl_en_sky 0.59 -> 0.92 dB).
//  - Approximation (vibrato and tremolo steps): the published rates and
//    depths (6.1 Hz, 14 cents; 3.7 Hz, 4.8 dB) in the step tables below;
//    they agree with the references' LFO cases sample for sample (the
//    tremolo starting three steps into its zero run, the vibrato in half
//    F-number units truncated at its half steps, which the built-in
//    instruments at F-number 363 show), but the steps were read from two
//    F-numbers only.
//  - Approximation (negative-half step): four units, as the references
//    render it. Their own authors mark the sign's path through the output
//    stage as unconfirmed; at volumes 12-15 it dominates the level.
//  - Approximation (snare noise): the snare's noise cycle (16) and its
//    combination with the phase bit (see the snare in rhythmSample) fit
//    the references' snare hits best of all 18 cycles, phases and delays.
//    The hits are 0.13-0.17 dB (LSD) from the references and match them
//    waveform for waveform (tests/ym2413/rhythmnoise_reference_test.cpp),
//    but the cycle is read from the references, not from the die.
//  - Approximation (phase at an F-number write): the phase step is latched
//    a sample on its way to the phase adder (stepPhase), so a channel's
//    phase runs with its new F-number or block two samples after the
//    write lands: the references' block sweep needs it (2532 -> 76 LSB RMS
//    sample error) and the speech items' median distance goes from 1.065
//    to 1.007 dB. (Delaying the whole F-number write instead, key and
//    envelope rates with it, takes speech to 1.17-1.25 dB.) The
//    references' top cymbal, left to run from reset with the F-number of
//    the setup writes, was two samples behind ours before this latch and
//    is one behind with it; channel 8 taking those writes a sample later
//    makes up the other (see below).
//  - Approximation (when a write reaches the operators): the chip takes a
//    write between two samples, for all its slots at once; playback.h
//    spaces the writes of one instant 104 master clocks apart and hands a
//    write to a channel a sample later when it comes after that channel's
//    slots have read their registers: 64 clocks into the sample for
//    channels 2-5, 56 for channels 0 and 1, 16 for channels 6-8
//    (kChannelTakenBy, with the measurements: the built-in instruments
//    keyed 64 clocks in, the speech items' voice on channels 0-1, the
//    nine-channel chord, the speech items' hi-hat and top cymbal). Three
//    places in the sample are all the references tell apart (the writes of
//    one instant fall on every eighth clock); the slots' full order (18
//    slots, 4 clocks each) is not read from them, and 96 clocks a write puts
//    the nine-channel chord's staggered key-ons off (303 -> 1062 LSB RMS).
//    Still unexplained at this level: the first milliseconds of an attack
//    whose modulator rises fast or starts from a sounding level (inst13, a
//    modulator at AR 12: 2300 LSB RMS in its first 10 ms, the floor after;
//    the speech items' first 12 ms after a key-on sit at a sample SNR of
//    4-5 dB, the whole items at 13; no counter offset of the attack fits
//    both). (The strongest modulation cases, modulator MULT 14 at TL 8-16,
//    940-1280 LSB RMS through libsamplerate, sit at the floor through the
//    converter the references name, sox's very high quality: what differed
//    was an aliased partial near 21 kHz, not the chip.) A released note
//    whose F-number is written to 0 freezes where its phase stood, and that
//    value sets the output's DC for the rest of its release. (Other
//    measurements: a sample error per case, LSB RMS of 16-bit output, is
//    far more sensitive than the LSD and shows every one of these; the
//    speech items' median LSD moves by up to 0.2 dB with timing changes of
//    a few clocks, mostly through the rhythm frames.)
#include "ym2413/ym2413.h"

#include "ym2413/registers.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace ym2413 {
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
// How many samples ahead of the other envelope phases a voice's damp reads
// the envelope counter, by the damp rate's two low bits (see "damp" above).
constexpr std::uint32_t kDampLead[4] = {4, 8, 4, 4};
constexpr int kSilent = 127;
constexpr std::uint32_t kPhaseMask = (1u << 19) - 1;

}  // namespace

Chip::Chip(double masterClockHz) : clock_(masterClockHz) {
  for (int i = 0; i < 256; ++i) {
    const double s = std::sin((i + 0.5) * std::numbers::pi / 512.0);
    logSin_[i] = static_cast<std::uint16_t>(std::lround(-std::log2(s) * 256.0));
    exp_[i] = static_cast<std::uint16_t>(std::lround((std::exp2(i / 256.0) - 1.0) * 1024.0));
  }
  for (int i = 0; i < 512; ++i) halfLogSin_[i] = logSin_[(i & 0x100) ? (i & 0xFF) ^ 0xFF : i];
  // 2^(-log/256) in the chip's form: the exponent table's fraction with its
  // leading one, shifted by the whole part; nothing past a shift of 12.
  for (std::size_t log = 0; log < magnitude_.size(); ++log) {
    const std::size_t shift = log >> 8;
    magnitude_[log] = static_cast<std::uint16_t>(
        shift <= 12 ? ((exp_[(log & 0xFF) ^ 0xFF] | 0x400) << 1) >> shift : 0);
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
  rhythmMode_ = false;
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

bool Chip::rhythmMode() const { return rhythmMode_; }

void Chip::refreshPatch(int channel) {
  channels_[channel].patch = decodePatch(patchBytes(channel));
  refreshDerived(channel);
}

// What each sample would otherwise work out again from the registers: an
// operator's level (total level, volume or rhythm volume, with key scaling),
// its phase step without vibrato, and its envelope rates. Called whenever a
// register it depends on changes.
void Chip::refreshDerived(int channel) {
  Channel& ch = channels_[channel];
  int levels[2] = {2 * ch.patch[0].totalLevel, 8 * ch.volume};
  if (rhythmMode_ && channel >= 7) {
    const RhythmVolumes v = DecodeRhythmVolumes(channels_[6].instrumentVolume,
                                                channels_[7].instrumentVolume,
                                                channels_[8].instrumentVolume);
    levels[0] = 8 * (channel == 7 ? v.hiHat : v.tomTom);
    levels[1] = 8 * (channel == 7 ? v.snareDrum : v.topCymbal);
  }
  for (int slot = 0; slot < 2; ++slot) {
    const OperatorPatch& p = ch.patch[slot];
    Operator& op = ch.op[slot];
    int level = levels[slot];
    if (p.ksl) {
      // 6 dB per octave is twice the base; 3 dB once; 1.5 dB half of it.
      const int base = std::max(0, kslBase_[ch.fnum >> 5] - 8 * (7 - ch.block));
      level += (2 * base) >> (3 - p.ksl);
    }
    op.level = level;
    op.step = (static_cast<std::uint32_t>(4 * ch.fnum * kMultTimes2[p.mult]) << ch.block) >> 3;
    op.rateDamp = rate(ch, p, 12);
    op.rateAttack = rate(ch, p, p.attack);
    op.rateDecay = rate(ch, p, p.decay);
    op.rateSustain = rate(ch, p, p.release);
    // Released: the channel's sustain bit forces rate 5; a percussive
    // tone falls at rate 7; a sustained one at its release rate.
    op.rateRelease = rate(ch, p, ch.sustainOn ? 5 : (p.sustained ? p.release : 7));
  }
}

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
    rhythmMode_ = DecodeRhythm(rhythm_).rhythmMode;
    for (int c = 6; c < kChannelCount; ++c) {
      refreshPatch(c);
      updateKeys(c);
    }
  } else if (address >= kFnumLowBase && address < kFnumLowBase + kChannelCount) {
    Channel& ch = channels_[address - kFnumLowBase];
    ch.fnumLow = data;
    ch.fnum = DecodePitch(ch.fnumLow, ch.fnumHigh).fnum;
    refreshDerived(address - kFnumLowBase);
  } else if (address >= kFnumHighBase && address < kFnumHighBase + kChannelCount) {
    Channel& ch = channels_[address - kFnumHighBase];
    ch.fnumHigh = data;
    const ChannelPitch pitch = DecodePitch(ch.fnumLow, ch.fnumHigh);
    ch.fnum = pitch.fnum;
    ch.block = pitch.block;
    ch.key = pitch.key;
    ch.sustainOn = pitch.sustain;
    refreshDerived(address - kFnumHighBase);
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

// How many attenuation steps the envelope takes at the sample whose counter
// value is `counter` (egCounter_, or kDampLead ahead of it for a voice's
// damp). Rates below 52 step by one, once every 2^(13 - rate/4) samples and
// only where the rate pattern says so.
[[gnu::always_inline]] inline int Chip::egAmount(int r, std::uint32_t counter) const {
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

[[gnu::always_inline]] inline void Chip::stepEnvelope(Channel& ch, int slot, const OperatorPatch& p, bool syncedDamp) {
  Operator& op = ch.op[slot];
  switch (op.state) {
    case EgState::kDamp: {
      // A voice's damp (see "damp" above) steps on the counter a few samples
      // ahead and ends at the first sample that starts at 124 or more; the
      // single operators of the rhythm sounds end theirs once their step
      // takes them there.
      const int before = op.env;
      const std::uint32_t counter =
          syncedDamp ? egCounter_ + kDampLead[op.rateDamp & 3] : egCounter_;
      op.env = std::min(kSilent, op.env + egAmount(op.rateDamp, counter));
      if ((syncedDamp ? before : op.env) < kDampEnd) break;
      // The carrier ends the damp of a voice for both operators; the single
      // operators of the rhythm sounds end their own.
      if (syncedDamp && slot == 0) break;
      const int first = syncedDamp ? 0 : slot;
      for (int s = first; s <= slot; ++s) {
        Operator& o = ch.op[s];
        o.state = EgState::kAttack;
        o.phase = 0;
        if (o.rateAttack >= 60) o.env = 0;
      }
      break;
    }
    case EgState::kAttack: {
      const int r = op.rateAttack;
      if (r >= 60) {
        op.env = 0;
      } else {
        const int amount = egAmount(r, egCounter_);
        // Each step removes 7/32 of the attenuation and two more steps
        // (see "attack curve" above); faster rates take several steps.
        for (int k = 0; k < amount; ++k) op.env = std::max(0, op.env - ((7 * op.env + 26) >> 5) - 2);
      }
      if (op.env == 0) op.state = EgState::kDecay;
      break;
    }
    case EgState::kDecay:
      if (op.env < p.sustainLevel * 8) {
        op.env = Fall(op.env, egAmount(op.rateDecay, egCounter_));
      }
      if (op.env >= p.sustainLevel * 8) op.state = EgState::kSustain;
      break;
    case EgState::kSustain:
      // A percussive tone keeps falling at the release rate while keyed.
      if (!p.sustained) op.env = Fall(op.env, egAmount(op.rateSustain, egCounter_));
      break;
    case EgState::kRelease:
      op.env = Fall(op.env, egAmount(op.rateRelease, egCounter_));  // see refreshDerived
      break;
  }
}

std::uint32_t Chip::phaseStep(const Channel& ch, const Operator& op, const OperatorPatch& p) const {
  if (!p.vibrato) return op.step;
  const int f2 = 2 * ch.fnum + VibratoHalfUnits(ch.fnum, kVibratoPattern[(lfoCounter_ >> 10) & 7]);
  return (static_cast<std::uint32_t>(f2 * kMultTimes2[p.mult]) << ch.block) >> 2;
}

// The phase generator adds, each sample, the step it worked out in the
// sample before from the F-number, block, multiple and vibrato: the step is
// latched for a sample on its way to the phase adder. So a write of the
// F-number or block changes the phase's rate one sample after the write
// reaches the envelope and the key. (The references' block sweep, F-number
// 300 held while the block steps 0..7, drifts from ours by one sample's
// step at every block change when the step is taken at once: 2532 LSB RMS
// of 16-bit output against 76 with the latch, a steady tone's floor.)
void Chip::stepPhase(Channel& ch, int slot, const OperatorPatch& p) {
  Operator& op = ch.op[slot];
  op.phase = (op.phase + op.latchedStep) & kPhaseMask;
  op.latchedStep = phaseStep(ch, op, p);
}

// Envelope plus the operator's level (total level in 0.75 dB steps, or a
// volume in 3 dB steps, in 0.375 dB steps, with key scaling: op.level) and
// tremolo, clamped to the envelope's range.
int Chip::attenuation(const Operator& op, const OperatorPatch& p) const {
  int att = op.env + op.level;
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
[[gnu::always_inline]] inline int Chip::operatorOutput(int phaseIndex, int att, bool rectified) const {
  const bool negative = (phaseIndex & 0x200) != 0;
  int magnitude = 0;
  if (!(negative && rectified)) {
    magnitude = magnitude_[halfLogSin_[phaseIndex & 0x1FF] + (att << 4)];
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

[[gnu::always_inline]] inline int Chip::melodicSample(int channel) {
  Channel& ch = channels_[channel];
  const Patch& patch = ch.patch;
  Operator& mod = ch.op[0];
  Operator& car = ch.op[1];
  // Both operators off and staying off (released, or sustaining at the
  // bottom, where a fall keeps them silent): the output is zero and only
  // the phases move, so the rest of the arithmetic is skipped.
  if (StaysOff(mod) && StaysOff(car)) {
    mod.previous = mod.out;
    mod.out = 0;
    car.out = 0;
    stepPhase(ch, 0, patch[0]);
    stepPhase(ch, 1, patch[1]);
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
          : operatorOutput(modIndex, attenuation(mod, patch[0]), patch[0].rectified);
  // The carrier reads the modulator's output of the previous sample: the
  // modulator's result is latched before it reaches the carrier's adder.
  const int carIndex = static_cast<int>((car.phase >> 9) + mod.out) & 0x3FF;
  mod.previous = mod.out;
  mod.out = modOut;
  car.out = IsOff(car.env)
                ? 0
                : operatorOutput(carIndex, attenuation(car, patch[1]), patch[1].rectified);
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

[[gnu::always_inline]] inline int Chip::rhythmSample() {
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
  // Each sound at its rhythm volume (refreshDerived puts it in op.level).
  auto sound = [&](Channel& ch, int slot, int index) {
    Operator& op = ch.op[slot];
    op.out = IsOff(op.env) ? 0 : operatorOutput(index, attenuation(op, ch.patch[slot]), false);
    sum += 2 * ToDac(op.out, IsOff(op.env));
  };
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
    op.out = off ? 0 : operatorOutput(index, attenuation(op, c7.patch[0]), false);
    const int value = ToDac(op.out, off);
    sum += hiHatHeld_ + value;
    hiHatHeld_ = value;
  }
  {
    Operator& op = c7.op[1];
    const bool off = IsOff(op.env);
    op.out = off ? 0 : operatorOutput(sdIndex, attenuation(op, c7.patch[1]), false);
    sum += 2 * snareHeld_;
    snareHeld_ = ToDac(op.out, off);
  }
  sound(c8, 0, tomIndex);
  sound(c8, 1, cymIndex);
  for (Channel* ch : {&c7, &c8}) {
    for (int slot = 0; slot < 2; ++slot) {
      stepPhase(*ch, slot, ch->patch[slot]);
      stepEnvelope(*ch, slot, ch->patch[slot], false);
    }
  }
  return sum;
}

// Between two writes the channels do not affect one another: each melodic
// channel depends on its own state and on the sample counters, the rhythm
// section on channels 6-8 and the noise. So a block of samples is worked
// out channel by channel (each channel's state stays at hand), with the
// counters, tremolo and noise of every sample of the block prepared first;
// the sums are those of the sample-by-sample order exactly.
void Chip::generate(std::int16_t* out, std::size_t samples) {
  constexpr std::size_t kBlock = 64;
  int sum[kBlock];
  int tremolo[kBlock];
  std::uint32_t noise[kBlock];
  while (samples > 0) {
    const std::size_t n = std::min(samples, kBlock);
    const std::uint32_t eg0 = egCounter_, lfo0 = lfoCounter_;
    for (std::size_t i = 0; i < n; ++i) {
      // The tremolo level changes once every 64 samples.
      if (((lfo0 + i) & 63) == 0) tremolo_ = TremoloLevel(lfo0 + static_cast<std::uint32_t>(i));
      tremolo[i] = tremolo_;
      // The noise generator steps once per slot cycle, 18 times a sample;
      // each rhythm sound reads its output bit at its own cycle. Its output
      // at cycle c is bit c of the register (bits shift down, one a cycle),
      // so this sample's 18 bits are the low 18; the bits that come in are
      // the feedback (bit 0 xor bit 14) of each step, nine steps at once
      // (the ninth step's bit 14 is still an old bit), twice.
      noise[i] = noise_ & 0x3FFFF;
      for (int half = 0; half < 2; ++half) {
        const std::uint32_t in = (noise_ ^ (noise_ >> 14)) & 0x1FF;
        noise_ = (noise_ >> 9) | (in << 14);
      }
      sum[i] = 0;
    }
    const bool rhythm = rhythmMode_;
    auto at = [&](std::size_t i) {
      egCounter_ = eg0 + static_cast<std::uint32_t>(i);
      lfoCounter_ = lfo0 + static_cast<std::uint32_t>(i);
      tremolo_ = tremolo[i];
    };
    for (int c = 0; c < (rhythm ? 6 : kChannelCount); ++c) {
      Channel& ch = channels_[c];
      if (StaysOff(ch.op[0]) && StaysOff(ch.op[1]) && !ch.patch[0].vibrato && !ch.patch[1].vibrato) {
        // Silent all block long (see melodicSample): only the phases move,
        // by a constant step.
        ch.op[0].previous = n == 1 ? ch.op[0].out : 0;
        ch.op[0].out = 0;
        ch.op[1].out = 0;
        for (Operator& op : ch.op) {
          // The latched step first, then the constant one (no vibrato).
          op.phase = (op.phase + op.latchedStep + static_cast<std::uint32_t>(n - 1) * op.step) &
                     kPhaseMask;
          op.latchedStep = op.step;
        }
        continue;
      }
      for (std::size_t i = 0; i < n; ++i) {
        at(i);
        sum[i] += melodicSample(c);
      }
    }
    if (rhythm) {
      for (std::size_t i = 0; i < n; ++i) {
        at(i);
        noiseCycles_ = noise[i];
        sum[i] += rhythmSample();
      }
    }
    for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::int16_t>(sum[i]);
    egCounter_ = eg0 + static_cast<std::uint32_t>(n);
    lfoCounter_ = lfo0 + static_cast<std::uint32_t>(n);
    tremolo_ = tremolo[n - 1];
    out += n;
    samples -= n;
  }
}

}  // namespace ym2413
