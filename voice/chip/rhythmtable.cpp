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
  constexpr int kMeasuredFrames = 3;
  for (const RhythmSetting& s : RhythmGrid()) {
    chip.reset();
    const RegisterImage quiet = QuietRhythm();
    Apply(chip, RhythmWritesBetween(RegisterImage{}, quiet));
    // As a noise plays: keyed on for one frame, then released with SUS.
    const RegisterImage keyed = WithSetting(quiet, s, 0, s.sounds);
    Apply(chip, RhythmWritesBetween(quiet, keyed));
    RenderAndMeasure(chip, FrameStart(0, chipRate), FrameStart(1, chipRate), analyzer);
    Apply(chip, RhythmWritesBetween(keyed, WithSetting(quiet, s, 0, 0)));
    BandPowers sum;
    for (int f = 1; f <= kMeasuredFrames; ++f) {
      const BandPowers p = RenderAndMeasure(chip, FrameStart(f, chipRate),
                                            FrameStart(f + 1, chipRate), analyzer);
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
