// The YM2413's registers: every field's place, decoded and encoded here only.
//
//   address     7     6     5     4     3     2     1     0
//   0x00      | AM  | VIB | EGT | KSR |        MULT           |  modulator
//   0x01      | AM  | VIB | EGT | KSR |        MULT           |  carrier
//   0x02      |  KSL (mod)  |          TL (modulator)         |
//   0x03      |  KSL (car)  |  -  | DC  | DM  |       FB        |
//   0x04      |      AR (modulator)   |      DR (modulator)   |
//   0x05      |      AR (carrier)     |      DR (carrier)     |
//   0x06      |      SL (modulator)   |      RR (modulator)   |
//   0x07      |      SL (carrier)     |      RR (carrier)     |
//   0x0E      |  -  |  -  | RHY | BD  | SD  | TOM | TC  | HH  |  rhythm
//   0x0F      |                  test                         |
//   0x10-0x18 |            F-number bits 7..0                 |  channel 0-8
//   0x20-0x28 |  -  |  -  | SUS | KEY |      BLOCK      | F8  |  channel 0-8
//   0x30-0x38 |     instrument        |        volume         |  channel 0-8
//
//   0x00-0x07 are the custom instrument (instrument 0); instruments 1-15
//   and the rhythm sounds come from the chip's ROM in the same layout.
//   AM: tremolo; VIB: vibrato; EGT: 1 = sustained tone, 0 = percussive;
//   KSR: key scale rate; MULT: frequency multiple (0 = 1/2); KSL: key scale
//   level; TL: modulator level (0.75 dB steps); DC/DM: carrier/modulator
//   half-sine wave; FB: modulator feedback; AR/DR/SL/RR: attack, decay,
//   sustain level (3 dB steps), release; SUS: released notes fall slowly;
//   volume: 3 dB steps (0 = loudest).
//
//   In rhythm mode (RHY) channels 6-8 play the five rhythm sounds, keyed by
//   bits 4-0 of 0x0E, and the volume registers of those channels hold:
//     0x36  |      (unused)         |      bass drum        |
//     0x37  |      hi-hat           |      snare drum       |
//     0x38  |      tom-tom          |      top cymbal       |
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace ym2413 {

inline constexpr std::uint8_t kRhythmAddress = 0x0E;
inline constexpr std::uint8_t kTestAddress = 0x0F;
inline constexpr std::uint8_t kFnumLowBase = 0x10;
inline constexpr std::uint8_t kFnumHighBase = 0x20;  // sus / key / block / F-number bit 8
inline constexpr std::uint8_t kInstrumentVolumeBase = 0x30;
inline constexpr int kRegisterChannels = 9;

// One operator's fields of an instrument.
struct OperatorFields {
  bool am = false, vibrato = false, sustained = false, ksr = false;
  int mult = 0;          // 0..15
  int ksl = 0;           // 0..3
  bool halfSine = false; // DM (modulator) / DC (carrier)
  int attack = 0, decay = 0, sustainLevel = 0, release = 0;  // 0..15 each
  bool operator==(const OperatorFields&) const = default;
};

// An instrument as the eight bytes of registers 0x00-0x07 hold it.
struct Instrument {
  OperatorFields modulator, carrier;
  int totalLevel = 0;  // modulator only, 0..63
  int feedback = 0;    // modulator only, 0..7
  bool operator==(const Instrument&) const = default;
};

using InstrumentBytes = std::array<std::uint8_t, 8>;

// Bytes 0..7 of the custom instrument (or a ROM row). Out-of-range fields
// are cut to their bit width.
InstrumentBytes EncodeInstrument(const Instrument& instrument);
Instrument DecodeInstrument(std::span<const std::uint8_t, 8> bytes);

struct RegisterWrite {
  std::uint8_t address = 0;
  std::uint8_t data = 0;
  bool operator==(const RegisterWrite&) const = default;
};

// A channel's pitch and key, registers 0x10+ch and 0x20+ch.
struct ChannelPitch {
  int fnum = 0;   // 0..511
  int block = 0;  // 0..7
  bool key = false;
  bool sustain = false;
  bool operator==(const ChannelPitch&) const = default;
};
// The two writes for channel 0..8: F-number low bits first, then the byte
// with the key (so a key-on sounds at the new pitch).
std::array<RegisterWrite, 2> FnumRegisters(int channel, int fnum, int block, bool key,
                                           bool sustain = false);
ChannelPitch DecodePitch(std::uint8_t fnumLow, std::uint8_t fnumHigh);

// Register 0x30+ch: instrument 0..15 (0 = custom) and volume 0..15.
RegisterWrite InstrumentVolume(int channel, int instrument, int volume);
struct InstrumentVolumeFields {
  int instrument = 0;
  int volume = 0;
  bool operator==(const InstrumentVolumeFields&) const = default;
};
InstrumentVolumeFields DecodeInstrumentVolume(std::uint8_t data);

// Register 0x0E.
struct RhythmControl {
  bool rhythmMode = false;
  bool bassDrum = false, snareDrum = false, tomTom = false, topCymbal = false, hiHat = false;
  bool operator==(const RhythmControl&) const = default;
};
RegisterWrite EncodeRhythm(const RhythmControl& rhythm);
RhythmControl DecodeRhythm(std::uint8_t data);

// The rhythm sounds' volumes, 0..15 each (registers 0x36-0x38 in rhythm mode).
struct RhythmVolumes {
  int bassDrum = 0, hiHat = 0, snareDrum = 0, tomTom = 0, topCymbal = 0;
  bool operator==(const RhythmVolumes&) const = default;
};
std::array<RegisterWrite, 3> EncodeRhythmVolumes(const RhythmVolumes& volumes);
// From the data of 0x36, 0x37 and 0x38.
RhythmVolumes DecodeRhythmVolumes(std::uint8_t r36, std::uint8_t r37, std::uint8_t r38);

}  // namespace ym2413
