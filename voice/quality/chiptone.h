// The "one chip tone throughout" baseline: the conversion's pitch and gain in
// every frame, but its most used tone (variant 0) in all of them, rendered
// as the preview renders. It shows what choosing a tone per frame brings.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "formats/resultfile.h"
#include "voice/quality/qualityfigures.h"
#include "voice/recording/recordingvoice.h"

namespace voice {

struct ChipToneBaseline {
  int tone = 0;                // the most used tone (0 when no frame sounds)
  std::vector<float> samples;  // 44100 Hz, full scale +-1
};

// The most used tone among the frames that sound (gain and pitch above 0);
// the lowest such tone on a tie, 0 when none sounds.
int MostUsedTone(std::span<const formats::FrameChoice> frames);

// The baseline over the first `frames` frames of the result (no more is
// compared with an input of that many frames, so a result far longer than
// the input costs no more). Played at the input's level through the
// recording's gain when given (as yv_preview --recording plays), else
// brought to the overall level of `preview`'s first `frames` frames.
ChipToneBaseline RenderChipToneBaseline(std::span<const formats::FrameChoice> result,
                                        std::size_t frames, std::optional<double> recordingGain,
                                        std::span<const float> preview,
                                        const tonerecording::ToneSet& toneSet);

// The same baseline a piece at a time, not yet brought to a level (a reader
// for QualitySources::chipTone): the chip renders on a thread of its own, a
// few pieces ahead of the reader; a reader dropped early stops it.
SampleReader StreamChipToneBaseline(std::span<const formats::FrameChoice> result, std::size_t frames,
                                    const tonerecording::ToneSet& toneSet);

// The scale RenderChipToneBaseline plays it at through the recording's gain.
double ChipToneScale(std::span<const formats::FrameChoice> result, std::size_t frames,
                     double recordingGain);

}  // namespace voice
