// Renders the default tone recording (16384 tones of 828 samples at 44100 Hz,
// behind a canonical 44-byte WAV header) from the YM2413 emulation.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tonetable/layout.h"
#include "voice/recording/toneset.h"

namespace resample {
class Resampler;
}

namespace tonerecording {

inline constexpr int kOutputRate = 44100;
// Chip samples between key-on and the start of the kept stretch. The tone is
// at full level two samples after key-on; the rest is a generous margin.
inline constexpr int kSettleSamples = 512;
// Chip samples converted on each side of the kept stretch, so that the
// resampler's filter (about 135 chip samples each side) never sees the
// block's edges in the kept samples.
inline constexpr int kResampleMargin = 256;

using Tone = std::array<float, tonetable::kSamplesPerTone>;

// The chip's output for an instrument (or tone h of the default set) from
// kSettleSamples - kResampleMargin after key-on: the block that is converted
// to 44100 Hz.
std::vector<float> RenderChipBlock(const InstrumentBytes& instrument);
std::vector<float> RenderChipBlock(int tone);
// Number of chip samples in that block.
int ChipBlockLength();
// Index of the first kept output sample in the converted block.
int FirstKeptOutput();

// The kept 828 samples of a converted block, converted directly by the
// resampler (libsoxr, very high quality). The reference for ToneResampler.
Tone ResampleDirect(resample::Resampler& resampler, const std::vector<float>& block);

// The resampler's conversion of one block of ChipBlockLength()
// samples, restricted to the kept 828 output samples. The converter is
// linear and every block has the same length and position, so its effect on
// such a block is a fixed banded matrix: it is measured once, by converting
// blocks of unit impulses with the resampler, and then applied to each tone
// (16384 direct conversions would take a minute). Immutable after
// construction; shareable between threads.
class ToneResampler {
 public:
  ToneResampler();
  Tone apply(const std::vector<float>& block) const;

 private:
  static constexpr int kWidth = 352;  // taps per output, covers the filter
  std::vector<int> start_;            // first input sample of each output's taps
  std::vector<float> taps_;           // kSamplesPerTone * kWidth
};

// An instrument's tone (or tone h of the default set) at 44100 Hz in the
// chip's output units (a channel's full scale is 255): the chip's block
// converted by `resampler`.
Tone RenderTone(const InstrumentBytes& instrument, const ToneResampler& resampler);
Tone RenderTone(int tone, const ToneResampler& resampler);

struct Recording {
  std::vector<std::int16_t> samples;  // 16384 * 828, tone after tone
  double gain = 0;                    // applied to the rendered tones
};

// Renders all tones of a set (by default the default set) on `threads`
// threads (the result does not depend on the count), then scales them by one
// gain so that the loudest sample of any tone is 32767. `progress(done)` is
// called from the calling thread now and then.
Recording MakeRecording(const ToneSet& set, int threads, const std::function<void(int)>& progress);
Recording MakeRecording(int threads, const std::function<void(int)>& progress);

}  // namespace tonerecording
