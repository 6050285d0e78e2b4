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

// The default: the carriers above x a modulator at MULT 1 (every harmonic
// of the voice: 89 % of speech matched MULT 1 in the first recording, and
// higher multiples win almost nothing once feedback is offered), sine or
// half-sine, with feedback 0..7 (from a pure FM band to a bright, sawtooth-
// like one) x modulator TL 0..63.
ToneSet Speech() {
  return {
    "speech",
    "carrier in slot h mod 16 (MULT 1/2 at slot 0, then 1..10, 12, 15, half-sine 1..3); "
    "modulator MULT 1, half-sine if (h/16) mod 16 >= 8, feedback (h/16) mod 8; "
    "modulator TL h/256",
    {{kSpeechCarriers, Modulators({1}, {false, true}, {0, 1, 2, 3, 4, 5, 6, 7}), Levels(0, 1, 64)}}};
}

// As "speech" with a whole multiple (1) in slot 0: those tones are heard an
// octave above the voice. For comparison only.
ToneSet SpeechOctave() {
  return {
    "speech-octave",
    "as speech, with carrier MULT 1 in slot 0 (matched and played at twice the pitch)",
    {{[] {
        auto carriers = kSpeechCarriers;
        carriers[0] = Sine(1);
        return carriers;
      }(),
      Modulators({1}, {false, true}, {0, 1, 2, 3, 4, 5, 6, 7}), Levels(0, 1, 64)}}};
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

const ToneSet* FindToneSet(const std::string& name) {
  for (const ToneSet* set : ToneSets()) {
    if (set->name() == name) return set;
  }
  return nullptr;
}

}  // namespace tonerecording
