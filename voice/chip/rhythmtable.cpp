#include "voice/chip/rhythmtable.h"

#include "voice/chip/chipframes.h"
#include "voice/unvoiced/bandlevels.h"
#include "ym2413/ym2413.h"

namespace voice {

RhythmTable MeasureRhythmTable() {
  RhythmTable table;
  ym2413::Chip chip;
  const double chipRate = chip.sampleRate();
  BandAnalyzer analyzer(ChipFrameLength(chipRate), chipRate);
  // As a noise plays (rhythmnoise.cpp): keyed on for a frame, released with
  // SUS, and keyed again while it still sounds. The metallic sounds do not
  // sound alike after every key-on: each sound's phase restarts where its
  // own damp ends (sooner from silence than while it still sounds), the
  // hi-hat's and the cymbal's alone beside a partner's phase that runs on,
  // so the two phases of channels 7 and 8 stand apart differently from one
  // key-on to the next. The released frames after several key-ons give the
  // level that a run of noise frames plays at, on average.
  constexpr int kKeyOns = 4;
  constexpr int kFramesPerKey = 4;  // the key frame and three released
  constexpr int kMeasuredFrames = kKeyOns * (kFramesPerKey - 1);
  const RegisterImage quiet = QuietRhythm();
  for (const RhythmSetting& s : RhythmGrid()) {
    chip.reset();
    Play(chip, RhythmWritesBetween(RegisterImage{}, quiet), FrameStart(0, chipRate),
         FrameStart(1, chipRate));
    const RegisterImage keyed = WithSetting(quiet, s, 0, s.sounds);
    const RegisterImage released = WithSetting(quiet, s, 0, 0);
    RegisterImage regs = quiet;
    BandPowers sum;
    for (int f = 1; f <= kKeyOns * kFramesPerKey; ++f) {
      const bool key = (f - 1) % kFramesPerKey == 0;
      const RegisterImage next = key ? keyed : released;
      const BandPowers p = PlayAndMeasure(chip, RhythmWritesBetween(regs, next), FrameStart(f, chipRate),
                                          FrameStart(f + 1, chipRate), analyzer);
      regs = next;
      if (key) continue;
      sum.level += p.level / kMeasuredFrames;
      for (int b = 0; b < formats::kNoiseBands; ++b) sum.band[b] += p.band[b] / kMeasuredFrames;
    }
    table.push_back({s, ToLevels(sum).bandDb});
  }
  return table;
}

const RhythmTable& DefaultRhythmTable() {
  static const RhythmTable table = MeasureRhythmTable();
  return table;
}

}  // namespace voice
