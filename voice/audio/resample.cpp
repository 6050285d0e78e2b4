#include "voice/audio/resample.h"

#include <samplerate.h>

#include <cmath>
#include <stdexcept>
#include <string>

namespace voice {

std::vector<float> Resample(std::span<const float> samples, double fromRate, double toRate) {
  if (fromRate == toRate) return {samples.begin(), samples.end()};
  if (samples.empty()) return {};
  const double ratio = toRate / fromRate;
  const auto expected =
      static_cast<std::size_t>(std::llround(static_cast<double>(samples.size()) * ratio));
  std::vector<float> out(expected + 64);
  SRC_DATA data{};
  data.data_in = samples.data();
  data.input_frames = static_cast<long>(samples.size());
  data.data_out = out.data();
  data.output_frames = static_cast<long>(out.size());
  data.src_ratio = ratio;
  data.end_of_input = 1;
  const int error = src_simple(&data, SRC_SINC_BEST_QUALITY, 1);
  if (error != 0) {
    throw std::runtime_error(std::string("resampling failed: ") + src_strerror(error));
  }
  out.resize(static_cast<std::size_t>(data.output_frames_gen));
  // Keep the length proportional to the duration, whatever the converter's
  // latency handling produced.
  out.resize(expected, 0.0f);
  return out;
}

}  // namespace voice
