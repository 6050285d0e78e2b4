#include "voice/chip/resultprogram.h"

#include <future>
#include <optional>

#include "voice/chip/harmonicchannels.h"
#include "voice/chip/rhythmlevel.h"
#include "voice/chip/rhythmnoise.h"
#include "voice/chip/rhythmtable.h"
#include "voice/recording/recordingvoice.h"
#include "ym2413/ym2413.h"

namespace voice {

InstrumentBytes PreviewInstrument(int tone) {
  return PreviewInstrumentIn(tonerecording::DefaultToneSet(), tone);
}

InstrumentBytes PreviewInstrumentIn(const tonerecording::ToneSet& toneSet, int tone) {
  return WithPreviewEnvelope(toneSet.Registers(tone));
}

MappingSettings SettingsForResult(std::span<const formats::FrameChoice> frames) {
  MappingSettings s;
  s.chipSampleRate = ym2413::kStandardClockHz / 72.0;
  s.baseHzPerPitchHz = 1.0;
  s.referenceGain = LoudestGain(frames);
  return s;
}

ym2413::WriteSequence ProgramForResult(std::span<const formats::FrameChoice> frames,
                                       WriteTiming timing,
                                       std::span<const formats::NoiseFrame> noise,
                                       const tonerecording::ToneSet& toneSet) {
  const MappingSettings settings = SettingsForResult(frames);
  const ChipProgram program = BuildChipProgram(
      frames, [&toneSet](int tone) { return PreviewInstrumentIn(toneSet, tone); }, settings);
  ym2413::WriteSequence timed = timing == WriteTiming::kPeriodStarts
                                    ? ScheduleAtPeriodStarts(program, settings.chipSampleRate)
                                    : ScheduleAtFrameStarts(program);
  if (!noise.empty()) {
    CheckNoiseTrackFitsResult(noise, frames);
    // The rhythm sounds' table (measured on the emulation once a process)
    // on a thread of its own while the voice plays alone: neither needs the
    // other. (Where no thread can be had, it is measured when asked for.)
    std::future<const RhythmTable*> table =
        std::async(std::launch::async | std::launch::deferred, [] { return &DefaultRhythmTable(); });
    // The voice alone relates the track's levels to the chip's.
    const std::optional<double> inputOverChip =
        VoiceInputOverChipDb(frames, noise, timed, ym2413::kStandardClockHz);
    // Measured once for both (the melodic program played alone on the
    // emulation, which costs about as much as the preview itself).
    AddRhythmNoise(timed, frames, noise, *table.get(), ym2413::kStandardClockHz, inputOverChip);
    if (inputOverChip) {
      AddHarmonicChannels(timed, frames, noise, *inputOverChip, DefaultHarmonicLevels(),
                          settings.chipSampleRate);
    }
  }
  return timed;
}

}  // namespace voice
