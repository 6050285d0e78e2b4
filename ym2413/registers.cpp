#include "ym2413/registers.h"

namespace ym2413 {
namespace {

std::uint8_t Byte(int value) { return static_cast<std::uint8_t>(value & 0xFF); }
int Nibble(int value) { return value & 0x0F; }

std::uint8_t OperatorByte(const OperatorFields& op) {
  return Byte((op.am ? 0x80 : 0) | (op.vibrato ? 0x40 : 0) | (op.sustained ? 0x20 : 0) |
              (op.ksr ? 0x10 : 0) | Nibble(op.mult));
}

void DecodeOperatorByte(std::uint8_t b, OperatorFields& op) {
  op.am = (b & 0x80) != 0;
  op.vibrato = (b & 0x40) != 0;
  op.sustained = (b & 0x20) != 0;
  op.ksr = (b & 0x10) != 0;
  op.mult = b & 0x0F;
}

}  // namespace

InstrumentBytes EncodeInstrument(const Instrument& in) {
  const OperatorFields& m = in.modulator;
  const OperatorFields& c = in.carrier;
  return {
      OperatorByte(m),
      OperatorByte(c),
      Byte(((m.ksl & 3) << 6) | (in.totalLevel & 0x3F)),
      Byte(((c.ksl & 3) << 6) | (c.halfSine ? 0x10 : 0) | (m.halfSine ? 0x08 : 0) | (in.feedback & 7)),
      Byte((Nibble(m.attack) << 4) | Nibble(m.decay)),
      Byte((Nibble(c.attack) << 4) | Nibble(c.decay)),
      Byte((Nibble(m.sustainLevel) << 4) | Nibble(m.release)),
      Byte((Nibble(c.sustainLevel) << 4) | Nibble(c.release)),
  };
}

Instrument DecodeInstrument(std::span<const std::uint8_t, 8> b) {
  Instrument in;
  OperatorFields* ops[2] = {&in.modulator, &in.carrier};
  for (int slot = 0; slot < 2; ++slot) {
    OperatorFields& op = *ops[slot];
    DecodeOperatorByte(b[slot], op);
    op.ksl = b[2 + slot] >> 6;
    op.attack = b[4 + slot] >> 4;
    op.decay = b[4 + slot] & 0x0F;
    op.sustainLevel = b[6 + slot] >> 4;
    op.release = b[6 + slot] & 0x0F;
  }
  in.totalLevel = b[2] & 0x3F;
  in.feedback = b[3] & 0x07;
  in.modulator.halfSine = (b[3] & 0x08) != 0;
  in.carrier.halfSine = (b[3] & 0x10) != 0;
  return in;
}

std::array<RegisterWrite, 2> FnumRegisters(int channel, int fnum, int block, bool key, bool sustain) {
  return {RegisterWrite{Byte(kFnumLowBase + channel), Byte(fnum)},
          RegisterWrite{Byte(kFnumHighBase + channel),
                        Byte((sustain ? 0x20 : 0) | (key ? 0x10 : 0) | ((block & 7) << 1) |
                             ((fnum >> 8) & 1))}};
}

ChannelPitch DecodePitch(std::uint8_t low, std::uint8_t high) {
  return {low | ((high & 1) << 8), (high >> 1) & 7, (high & 0x10) != 0, (high & 0x20) != 0};
}

RegisterWrite InstrumentVolume(int channel, int instrument, int volume) {
  return {Byte(kInstrumentVolumeBase + channel), Byte((Nibble(instrument) << 4) | Nibble(volume))};
}

InstrumentVolumeFields DecodeInstrumentVolume(std::uint8_t data) { return {data >> 4, data & 0x0F}; }

RegisterWrite EncodeRhythm(const RhythmControl& r) {
  return {kRhythmAddress, Byte((r.rhythmMode ? 0x20 : 0) | (r.bassDrum ? 0x10 : 0) |
                              (r.snareDrum ? 0x08 : 0) | (r.tomTom ? 0x04 : 0) |
                              (r.topCymbal ? 0x02 : 0) | (r.hiHat ? 0x01 : 0))};
}

RhythmControl DecodeRhythm(std::uint8_t d) {
  return {(d & 0x20) != 0, (d & 0x10) != 0, (d & 0x08) != 0,
          (d & 0x04) != 0, (d & 0x02) != 0, (d & 0x01) != 0};
}

std::array<RegisterWrite, 3> EncodeRhythmVolumes(const RhythmVolumes& v) {
  return {RegisterWrite{Byte(kInstrumentVolumeBase + 6), Byte(Nibble(v.bassDrum))},
          RegisterWrite{Byte(kInstrumentVolumeBase + 7),
                        Byte((Nibble(v.hiHat) << 4) | Nibble(v.snareDrum))},
          RegisterWrite{Byte(kInstrumentVolumeBase + 8),
                        Byte((Nibble(v.tomTom) << 4) | Nibble(v.topCymbal))}};
}

RhythmVolumes DecodeRhythmVolumes(std::uint8_t r36, std::uint8_t r37, std::uint8_t r38) {
  return {r36 & 0x0F, r37 >> 4, r37 & 0x0F, r38 >> 4, r38 & 0x0F};
}

}  // namespace ym2413
