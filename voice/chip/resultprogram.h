// The chip program for a converter result, as the preview and the VGM export
// play it (mapping in chipmapping.h):
//  - tone h's instrument is the tone recording's instrument for h (of the
//    recording's tone set, the default set unless told), with the preview's
//    softened attack and release;
//  - the recording plays a carrier at multiplier 1 at the frequency of table
//    bin 2, which the converter matches to the frame bin at the reported
//    pitch, so the instrument's base frequency is the record's pitch;
//  - volume 0 stands for the loudest gain of the result;
//  - given the unvoiced-sound track, its noise frames play on the rhythm
//    sounds (rhythmnoise.h).
#pragma once

#include <span>

#include "voice/chip/chipprogram.h"
#include "voice/chip/schedule.h"
#include "formats/noisetrack.h"
#include "formats/resultfile.h"
#include "voice/recording/recordingvoice.h"

namespace voice {

MappingSettings SettingsForResult(std::span<const formats::FrameChoice> frames);

enum class WriteTiming {
  kPeriodStarts,  // changes while a sound goes on wait for its period start (no clicks)
  kFrameStarts,   // every frame's writes at the frame's start
};

// The program, timed as asked (schedule.h), playing the tones of `toneSet`,
// with the noise frames of `noise` (none when empty). Throws
// std::runtime_error when the track does not fit the result
// (CheckNoiseTrackFitsResult).
ym2413::WriteSequence ProgramForResult(
    std::span<const formats::FrameChoice> frames, WriteTiming timing = WriteTiming::kPeriodStarts,
    std::span<const formats::NoiseFrame> noise = {},
    const tonerecording::ToneSet& toneSet = tonerecording::DefaultToneSet());

// The preview's instrument for tone h of a tone set (the default set unless told).
InstrumentBytes PreviewInstrument(int tone);
InstrumentBytes PreviewInstrumentIn(const tonerecording::ToneSet& toneSet, int tone);

}  // namespace voice
