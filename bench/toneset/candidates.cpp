#include "candidates.h"

#include "voice/recording/recordingvoice.h"

namespace tonesetbench {

namespace {

using tonerecording::CarrierChoice;
using tonerecording::Levels;
using tonerecording::Modulators;
using tonerecording::ToneSet;

constexpr CarrierChoice Sine(int mult) { return {mult, false}; }
constexpr CarrierChoice HalfSine(int mult) { return {mult, true}; }

// The default's carriers (recordingvoice.cpp).
const std::array<CarrierChoice, 16> kCarriers = tonerecording::SpeechCarriers();

const std::vector<tonerecording::ModulatorChoice> kMult1 =
    Modulators({1}, {false, true}, {0, 1, 2, 3, 4, 5, 6, 7});

// The default's carriers with modulator MULT 1 alone, every level: the first
// candidate, and the default until the corrected chip.
const ToneSet kMult1Only{"mult1",
                         "speech's carriers; modulator MULT 1, sine/half, FB 0..7; TL h/256 (0..63)",
                         {{kCarriers, kMult1, Levels(0, 1, 64)}}};

const ToneSet kHalfCarriers{
    "half-carriers", "mult1 with half-sine carriers 1..5 in place of sine 12 and 15",
    {{{Sine(0), Sine(1), Sine(2), Sine(3), Sine(4), Sine(5), Sine(6), Sine(7), Sine(8), Sine(9),
       Sine(10), HalfSine(1), HalfSine(2), HalfSine(3), HalfSine(4), HalfSine(5)},
      kMult1,
      Levels(0, 1, 64)}}};

const ToneSet kMod123{"mod123",
                      "mult1's modulators at TL 0..47; MULT 2 and 3 (sine/half, FB 0, 3, 5, 7) "
                      "at TL 8..38 step 2",
                      {{kCarriers, kMult1, Levels(0, 1, 48)},
                       {kCarriers, Modulators({2}, {false, true}, {0, 3, 5, 7}), Levels(8, 2, 16)},
                       {kCarriers, Modulators({3}, {false, true}, {0, 3, 5, 7}), Levels(8, 2, 16)}}};

const ToneSet kMod12{"mod12",
                     "mult1's modulators at TL 0..47; MULT 2 (sine/half, FB 0..7) at TL 4..34 step 2",
                     {{kCarriers, kMult1, Levels(0, 1, 48)},
                      {kCarriers, Modulators({2}, {false, true}, {0, 1, 2, 3, 4, 5, 6, 7}),
                       Levels(4, 2, 16)}}};

const ToneSet kMod1234{"mod1234-tl2",
                       "32 modulators: MULT 1 (16), 2 (FB 0, 3, 5, 7), 3 and 4 (FB 0, 5), "
                       "sine/half; TL 0..62 step 2",
                       {{kCarriers,
                         [] {
                           auto m = kMult1;
                           for (auto x : Modulators({2}, {false, true}, {0, 3, 5, 7})) m.push_back(x);
                           for (auto x : Modulators({3, 4}, {false, true}, {0, 5})) m.push_back(x);
                           return m;
                         }(),
                         Levels(0, 2, 32)}}};

const ToneSet kNoFeedback{"no-feedback",
                          "speech's carriers; modulator MULT 1..8, sine/half, FB 0; TL 0..63",
                          {{kCarriers, Modulators({1, 2, 3, 4, 5, 6, 7, 8}, {false, true}, {0}),
                            Levels(0, 1, 64)}}};

const ToneSet kSineModulator{"sine-modulator",
                             "speech's carriers; modulator MULT 1, sine only, FB 0..7; TL 0..63; "
                             "the other half: MULT 2, sine, FB 0..7",
                             {{kCarriers, Modulators({1, 2}, {false}, {0, 1, 2, 3, 4, 5, 6, 7}),
                               Levels(0, 1, 64)}}};

// On the corrected chip a full modulator swings the carrier's phase by some
// 25 rad and speech chooses TL 12 and above: the shallowest levels given up
// for modulators at MULT 2.
const ToneSet kFromTl8{"from-tl8",
                       "mult1's modulators at TL 8..63; MULT 2 (sine/half, FB 0, 3, 5, 7) at "
                       "TL 20..50 step 2",
                       {{kCarriers, kMult1, Levels(8, 1, 56)},
                        {kCarriers, Modulators({2}, {false, true}, {0, 3, 5, 7}), Levels(20, 2, 16)}}};

const std::vector<const ToneSet*> kCandidates{&kMult1Only, &kHalfCarriers, &kMod123,
                                              &kMod12,     &kMod1234,      &kNoFeedback,
                                              &kSineModulator, &kFromTl8};

}  // namespace

const std::vector<const ToneSet*>& Candidates() { return kCandidates; }

}  // namespace tonesetbench
