// How loud the tone recording is relative to the chip: make_tone_recording
// scales every tone by one gain (its loudest sample to 32767), and the
// converter's gains are relative to the recording's level. The preview needs
// that gain to play a result at the input's loudness.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "voice/recording/recordingvoice.h"

namespace voice {

// The largest tone recording the helpers read: a whole one (27131948 bytes)
// with room for chunks another program may have added.
inline constexpr std::int64_t kMaxRecordingBytes = 64 << 20;

// The recording's gain over the chip's output units, fitted (least squares)
// on a few tones of the recording's tone set re-rendered with the same
// emulation, from the recording file's bytes. Throws std::runtime_error
// "<name>: <reason>" when they are too few or do not hold those tones as
// rendered (a recording made some other way, or of another tone set).
double RecordingGain(std::span<const std::uint8_t> recording, const std::string& name,
                     const tonerecording::ToneSet& toneSet = tonerecording::DefaultToneSet());

// The factor that brings RenderPreview's output (chip units / 32768) to the
// input's level: a converter gain g means g / 1024 times the recording's
// level (frame bins are |sum| / 735, half an amplitude; table bins twice
// one), and volume 0 stands for `referenceGain`.
double PreviewScale(double recordingGain, std::int32_t referenceGain);

}  // namespace voice
