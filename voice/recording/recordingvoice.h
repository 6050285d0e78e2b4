// The instrument and pitch of every tone of the default tone recording.
//
// Tone h (0..16383) of the default set ("speech", recordingvoice.cpp) is the
// chip's custom instrument with
//   carrier           slot h mod 16: MULT 1/2 (slot 0), 1, 2, 3, 4, 5, 6, 7,
//                     8, 9, 10, 12, 15 (slots 1..12), half-sine MULT 1, 2, 3
//                     (slots 13..15); sine otherwise
// and, for h < 12288,
//   modulator         MULT 1; half-sine when (h / 16) mod 16 >= 8, else sine
//   feedback          (h / 16) mod 8
//   modulator TL      8 + h / 256        (0.75 dB steps, 8..55)
// for h >= 12288, with j = (h - 12288) mod 2048,
//   modulator         MULT 2 (h < 14336) or 3; half-sine when (j / 16) mod 8 >= 4
//   feedback          0, 3, 5, 7 for (j / 16) mod 4 = 0, 1, 2, 3
//   modulator TL      12 + 2 * (j / 128) (12..42)
// and every other field fixed so that the tone is steady once keyed on:
//   both operators: no AM, no vibrato, sustained envelope (EG-TYP 1), KSR 0,
//                   KSL 0, AR 15, DR 0, SL 0, RR 15; carrier volume 0 (loudest).
// The set was chosen for speech: by the converter's own best-match distance
// over the voiced frames of spoken sentences (bench/toneset), and by the
// intelligibility benchmark (README, "The default tone recording").
//
// Every tone plays at F-number 246, block 4, with the chip clocked so that
// this pitch is exactly 2 * 44100 / (512 * 207 / 448) Hz: the 512 points of
// 207/448 sample that the table builder reads from each tone then span
// exactly two periods of a carrier at MULT 1. A tone whose components are
// whole multiples of that frequency therefore lies in the table's even bins,
// which are the ones the converter compares; feedback and the half-sine
// waves keep every component on such a multiple (as long as the modulator
// stays periodic: strong feedback on a loud modulator turns it noise-like).
//
// The converter matches tones whose number is a multiple of 16 against the
// frame's spectrum at twice its pitch and reports that doubled pitch, which
// the preview plays as the instrument's base frequency. Slot 0 therefore
// holds the half multiple, which sounds at the voice's own pitch when played
// there; such a tone lies in the table's odd bins, and the converter skips
// it. (A whole multiple in slot 0 would be judged on the voice's even
// harmonics alone and sung an octave too high: "speech-octave" measures it.)
//
// Other tone sets (for comparison, and for make_tone_recording --tone-set)
// are listed beside the default; a recording, its table and the preview must
// use the same set (yv_preview, yv_vgm and yv_quality take --tone-set too).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "voice/recording/toneset.h"

namespace tonerecording {

inline constexpr int kFnum = 246;
inline constexpr int kBlock = 4;

// Frequency of a carrier at MULT 1 in the recording: 372.826... Hz.
inline constexpr double kCarrierHz = 2.0 * 44100.0 * 448.0 / (512.0 * 207.0);

// The chip sounds F-number f, block b at f * 2^b * (clock / 72) / 2^19 Hz;
// this is the clock (about 3575639 Hz) that puts F-number 246, block 4 on
// kCarrierHz.
inline constexpr double kRecordingClockHz =
    kCarrierHz * 72.0 * 524288.0 / (kFnum * double{1 << kBlock});

// The tone set of the default recording.
const ToneSet& DefaultToneSet();

// The default set's carriers (slot h mod 16).
const std::array<CarrierChoice, 16>& SpeechCarriers();

// Every named set, the default first; nullptr for an unknown name.
const std::vector<const ToneSet*>& ToneSets();
const ToneSet* FindToneSet(const std::string& name);

// Registers 0x00-0x07 of the custom instrument for tone h of the default set.
inline InstrumentBytes InstrumentRegisters(int tone) { return DefaultToneSet().Registers(tone); }

}  // namespace tonerecording
