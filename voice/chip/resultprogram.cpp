#include "voice/chip/resultprogram.h"

#include "voice/recording/recordingvoice.h"
#include "ym2413/ym2413.h"

namespace voice {

InstrumentBytes PreviewInstrument(int tone) {
  return WithPreviewEnvelope(tonerecording::InstrumentRegisters(tone));
}

MappingSettings SettingsForResult(std::span<const FrameChoice> frames) {
  MappingSettings s;
  s.chipSampleRate = ym2413::kStandardClockHz / 72.0;
  s.baseHzPerPitchHz = 1.0;
  s.referenceGain = LoudestGain(frames);
  return s;
}

TimedProgram ProgramForResult(std::span<const FrameChoice> frames, WriteTiming timing) {
  const MappingSettings settings = SettingsForResult(frames);
  const ChipProgram program = BuildChipProgram(frames, PreviewInstrument, settings);
  return timing == WriteTiming::kPeriodStarts
             ? ScheduleAtPeriodStarts(program, settings.chipSampleRate)
             : ScheduleAtFrameStarts(program);
}

}  // namespace voice
