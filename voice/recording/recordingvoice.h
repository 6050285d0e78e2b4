// The instrument and pitch of every tone of the default tone recording.
//
// Tone h (0..16383) is the chip's custom instrument with
//   carrier MULT   = h mod 16
//   modulator MULT = (h / 16) mod 16
//   modulator TL   = h / 256            (0.75 dB steps, 0..63)
// and every other field fixed so that the tone is steady once keyed on:
//   both operators: no AM, no vibrato, sustained envelope (EG-TYP 1), KSR 0,
//                   KSL 0, sine (not rectified), AR 15, DR 0, SL 0, RR 15;
//   feedback 0; carrier volume 0 (loudest).
// Every tone plays at F-number 246, block 4, with the chip clocked so that
// this pitch is exactly 2 * 44100 / (512 * 207 / 448) Hz: the 512 points of
// 207/448 sample that the table builder reads from each tone then span
// exactly two periods of a carrier at MULT 1.
#pragma once

#include <array>
#include <cstdint>

#include "ym2413/registers.h"

namespace tonerecording {

inline constexpr int kFnum = 246;
inline constexpr int kBlock = 4;
inline constexpr int kFeedback = 0;

// Frequency of a carrier at MULT 1 in the recording: 372.826... Hz.
inline constexpr double kCarrierHz = 2.0 * 44100.0 * 448.0 / (512.0 * 207.0);

// The chip sounds F-number f, block b at f * 2^b * (clock / 72) / 2^19 Hz;
// this is the clock (about 3575639 Hz) that puts F-number 246, block 4 on
// kCarrierHz.
inline constexpr double kRecordingClockHz =
    kCarrierHz * 72.0 * 524288.0 / (kFnum * double{1 << kBlock});

// Registers 0x00-0x07 of the custom instrument for tone h.
inline ym2413::InstrumentBytes InstrumentRegisters(int tone) {
  ym2413::Instrument instrument;
  for (ym2413::OperatorFields* op : {&instrument.modulator, &instrument.carrier}) {
    op->sustained = true;  // AM, VIB, KSR, KSL off; sine
    op->attack = 15;
    op->decay = 0;
    op->sustainLevel = 0;
    op->release = 15;
  }
  instrument.carrier.mult = tone % 16;
  instrument.modulator.mult = (tone / 16) % 16;
  instrument.totalLevel = (tone / 256) % 64;
  instrument.feedback = kFeedback;
  return ym2413::EncodeInstrument(instrument);
}

}  // namespace tonerecording
