// Sample-rate conversion, the one wrapper of libsoxr (very high quality): the
// chip's output to a standard rate, sound files to the converter's rate.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace resample {

// Converts blocks of audio from one rate to another with libsoxr's very high
// quality converter (linear phase, the converter of `sox rate -v`). Output
// sample k of a block lies at input time k * inputRate / outputRate (in input
// samples from the block's start): the filter's delay is taken out. The first
// and last hundred or so output samples of a block are affected by the
// block's edges, so callers convert a margin around the part they keep.
//
// The samples are the same on every processor: the converter runs its plain
// double-precision code, never the vector code libsoxr would pick for the
// processor it finds, and libsoxr's SOXR_* environment variables (which
// would change its filters and blocks) are ignored.
//
// One object per thread; not copyable.
class Resampler {
 public:
  // Throws std::runtime_error if the rates are more than 256 times apart
  // or libsoxr cannot make the converter.
  Resampler(double inputRate, double outputRate);
  ~Resampler();
  Resampler(const Resampler&) = delete;
  Resampler& operator=(const Resampler&) = delete;

  double ratio() const { return ratio_; }
  // The length of `count` input samples' duration at the output rate: what
  // a whole signal's conversion is cut or padded to.
  std::int64_t lengthOf(std::int64_t count) const {
    return std::llround(static_cast<double>(count) * ratio_);
  }
  // Converts one whole block, from a fresh converter state, to about
  // count * ratio() samples. Throws std::runtime_error on a converter error.
  std::vector<float> convertBlock(const float* input, std::size_t count);

  // The same conversion a piece at a time, for a signal too long to hold:
  // start() begins a stream from a fresh state; each convert() takes the
  // next `count` input samples and appends what the converter can give for
  // them to *output; the last piece says so, and its call hands back the
  // rest. The pieces' sizes do not change a sample: the stream's output is
  // convertBlock's for the whole signal.
  void start();
  void convert(const float* input, std::size_t count, bool last, std::vector<float>* output);

 private:
  double ratio_;
  void* state_;  // soxr_t
};

// A whole signal from `fromRate` to `toRate`, round(size * toRate / fromRate)
// samples long (the converter's tail cut or padded with silence). Returns the
// input unchanged when the rates are equal. Throws std::runtime_error on
// failure.
std::vector<float> Resample(std::span<const float> samples, double fromRate, double toRate);

// The same, taking the samples: at equal rates they are handed back, not
// copied (a signal already at the converter's rate costs no second copy).
std::vector<float> ResampleOwned(std::vector<float>&& samples, double fromRate, double toRate);

}  // namespace resample
