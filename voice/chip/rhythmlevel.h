// How loud the rhythm noise plays: the input's level relates to the chip's
// through the voice, and each noise frame's volume is closed-loop.
//
// The voice: the median, over voiced frames (sounding for two frames or
// more), of the input's level minus the melodic channels' level played
// alone. The preview and the VGM export therefore set the same noise
// whatever level the preview is finally played at.
//
// Closed-loop: the frame is played on the emulation as it stands
// (envelopes, keys) and the volume set from what it measures, so the
// envelope's course is taken into account whatever it is.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "formats/noisetrack.h"
#include "formats/resultfile.h"
#include "voice/chip/noisefit.h"
#include "voice/chip/rhythmtable.h"
#include "voice/unvoiced/bandlevels.h"
#include "ym2413/timedwrites.h"
#include "ym2413/ym2413.h"

namespace voice {

// Input level minus the chip's level, in dB: the median, over voiced frames
// that sounded in the frame before too, of the input's level (the track's)
// minus the level of `melodic` played alone on the emulation in that frame;
// none without such frames.
std::optional<double> VoiceInputOverChipDb(std::span<const formats::FrameChoice> frames,
                                           std::span<const formats::NoiseFrame> noise,
                                           const ym2413::WriteSequence& melodic, double chipClock);

// Input level minus chip level, in dB: `voice` (VoiceInputOverChipDb);
// without voiced frames, the loudest noise frame plays with the loudest
// candidate of `table` at volume 0.
double InputOverChipDb(std::optional<double> voice, std::span<const formats::NoiseFrame> noise,
                       const RhythmTable& table);

// The gain (dB) a frame needs beyond volume 0 to meet `target` when setting
// `s` is played with keys `keys` from registers `regs` on a copy of `chip`,
// over chip samples [from, to), the writes given `delay` samples after
// `from`: the closed loop.
double GainNeeded(const ym2413::Chip& chip, const RegisterImage& regs, const RhythmSetting& s,
                  unsigned keys, std::int64_t from, std::int64_t to,
                  const std::array<double, formats::kNoiseBands>& target,
                  const NoiseWeights& weights, BandAnalyzer& analyzer, std::int64_t delay = 0);

}  // namespace voice
