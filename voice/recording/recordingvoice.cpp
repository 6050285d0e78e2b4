#include "voice/recording/recordingvoice.h"

namespace tonerecording {

namespace {

constexpr CarrierChoice Sine(int mult) { return {mult, false}; }
constexpr CarrierChoice HalfSine(int mult) { return {mult, true}; }

// Carriers for voices. Slot 0, matched at twice the voice's pitch, holds the
// half multiple: played at that doubled pitch it sounds at the voice's own
// pitch. Its table spectrum lies in the odd bins, so the converter skips
// nearly all of these tones; a whole multiple there would win most frames by
// matching only the voice's even harmonics, and the preview would sing an
// octave too high. Slots 1..15: every distinct whole multiple (1..10, 12, 15:
// MULT 11, 13 and 14 only repeat 10, 12 and 15), each a formant band around
// that harmonic, and the half-sine carrier at 1..3, which adds the even
// harmonics of a rectified wave.
constexpr std::array<CarrierChoice, 16> kSpeechCarriers{
    Sine(0), Sine(1), Sine(2), Sine(3), Sine(4),  Sine(5),  Sine(6),     Sine(7),
    Sine(8), Sine(9), Sine(10), Sine(12), Sine(15), HalfSine(1), HalfSine(2), HalfSine(3)};

// The default's modulators, over those carriers:
//  - MULT 1 (every harmonic of the voice around the carrier's band: 89 % of
//    speech frames chose it in the first recording), sine or half-sine, with
//    feedback 0..7 (from a pure FM band to a bright, sawtooth-like one), at
//    TL 8..55: with a full modulator swinging the carrier's phase by some
//    25 rad, speech takes TL 12..45, and strong feedback on a shallower
//    level turns the modulator noise-like (odd bins, skipped);
//  - MULT 2 and 3 (a band of every second or third harmonic), sine or
//    half-sine, feedback 0, 3, 5 or 7, at TL 12..42 in steps of 2: few
//    frames choose them, but they bring the distance down further than
//    more levels or waveforms at MULT 1 do.
std::vector<ToneFamily> SpeechFamilies(const std::array<CarrierChoice, 16>& carriers) {
  return {{carriers, Modulators({1}, {false, true}, {0, 1, 2, 3, 4, 5, 6, 7}), Levels(8, 1, 48)},
          {carriers, Modulators({2}, {false, true}, {0, 3, 5, 7}), Levels(12, 2, 16)},
          {carriers, Modulators({3}, {false, true}, {0, 3, 5, 7}), Levels(12, 2, 16)}};
}

ToneSet Speech() {
  return {"speech",
          "tones 0..12287: carrier slot h mod 16 (MULT 1/2 at slot 0, then 1..10, 12, 15, "
          "half-sine 1..3), modulator MULT 1, half-sine if (h/16) mod 16 >= 8, feedback "
          "(h/16) mod 8, TL 8 + h/256; tones 12288..16383: modulator MULT 2 (below 14336) or 3, "
          "j = (h - 12288) mod 2048: half-sine if (j/16) mod 8 >= 4, feedback 0, 3, 5, 7 by "
          "(j/16) mod 4, TL 12 + 2 (j/128)",
          SpeechFamilies(kSpeechCarriers)};
}

// As "speech" with a whole multiple (1) in slot 0: those tones are heard an
// octave above the voice. For comparison only.
ToneSet SpeechOctave() {
  auto carriers = kSpeechCarriers;
  carriers[0] = Sine(1);
  return {"speech-octave",
          "as speech, with carrier MULT 1 in slot 0 (matched and played at twice the pitch)",
          SpeechFamilies(carriers)};
}

// The first recording: carrier MULT 0..15 x modulator MULT 0..15 x modulator
// TL 0..63, sines, no feedback. Its repeated multiples and half-multiple
// carriers waste about a third of the tones, and most of the rest are
// modulator multiples speech rarely chooses.
ToneSet MultGrid() {
  return {
    "mult-grid",
    "carrier MULT = h mod 16, modulator MULT = (h/16) mod 16, modulator TL = h/256; "
    "sines, feedback 0",
    {{Carriers({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}),
      Modulators({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}, {false}, {0}),
      Levels(0, 1, 64)}}};
}

}  // namespace

// Built on first use, so that other files' static data may use them.
const std::vector<const ToneSet*>& ToneSets() {
  static const ToneSet speech = Speech(), octave = SpeechOctave(), multGrid = MultGrid();
  static const std::vector<const ToneSet*> sets{&speech, &octave, &multGrid};
  return sets;
}

const ToneSet& DefaultToneSet() { return *ToneSets().front(); }

const std::array<CarrierChoice, 16>& SpeechCarriers() { return kSpeechCarriers; }

const ToneSet* FindToneSet(const std::string& name) {
  for (const ToneSet* set : ToneSets()) {
    if (set->name() == name) return set;
  }
  return nullptr;
}

}  // namespace tonerecording
