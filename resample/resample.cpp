#include "resample/resample.h"

#include <samplerate.h>

#include <cmath>
#include <stdexcept>
#include <string>
#include <utility>

namespace resample {
namespace {
[[noreturn]] void Fail(int error) {
  throw std::runtime_error(std::string("resampling failed: ") + src_strerror(error));
}
}  // namespace

Resampler::Resampler(double inputRate, double outputRate)
    : ratio_(outputRate / inputRate), state_(nullptr) {
  int error = 0;
  SRC_STATE* state = src_new(SRC_SINC_BEST_QUALITY, 1, &error);
  if (state == nullptr) Fail(error);
  // Setting the ratio is how the library says what is wrong with it; a
  // ratio that is not a number it would take without a word.
  error = src_set_ratio(state, ratio_);
  if (error != 0 || !(ratio_ > 0.0)) {
    src_delete(state);
    if (error != 0) Fail(error);
    throw std::runtime_error("resampling failed: the rates have no ratio");
  }
  state_ = state;
}

Resampler::~Resampler() { src_delete(static_cast<SRC_STATE*>(state_)); }

void Resampler::start() { src_reset(static_cast<SRC_STATE*>(state_)); }

void Resampler::convert(const float* input, std::size_t count, bool last, std::vector<float>* output) {
  auto* state = static_cast<SRC_STATE*>(state_);
  SRC_DATA data{};
  data.data_in = input;
  data.input_frames = static_cast<long>(count);
  data.end_of_input = last ? 1 : 0;
  data.src_ratio = ratio_;
  // The converter takes what fits its output space and keeps a filter's
  // length of input to itself: offer it space until it has taken every
  // input sample and (on the last piece) given back all it holds.
  for (;;) {
    const std::size_t used = output->size();
    const std::size_t room = static_cast<std::size_t>(std::ceil(data.input_frames * ratio_)) + 256;
    output->resize(used + room);
    data.data_out = output->data() + used;
    data.output_frames = static_cast<long>(room);
    const int error = src_process(state, &data);
    if (error != 0) {
      output->resize(used);
      throw std::runtime_error(std::string("libsamplerate: ") + src_strerror(error));
    }
    output->resize(used + static_cast<std::size_t>(data.output_frames_gen));
    data.data_in += data.input_frames_used;
    data.input_frames -= data.input_frames_used;
    if (data.input_frames == 0 && (!last || data.output_frames_gen == 0)) break;
  }
}

std::vector<float> Resampler::convertBlock(const float* input, std::size_t count) {
  auto* state = static_cast<SRC_STATE*>(state_);
  src_reset(state);
  std::vector<float> output(static_cast<std::size_t>(std::ceil(count * ratio_)) + 16);
  SRC_DATA data{};
  data.data_in = input;
  data.input_frames = static_cast<long>(count);
  data.data_out = output.data();
  data.output_frames = static_cast<long>(output.size());
  data.end_of_input = 1;
  data.src_ratio = ratio_;
  std::size_t produced = 0;
  // With the whole block given at once, the converter may still hand back
  // its output in several calls.
  for (;;) {
    const int error = src_process(state, &data);
    if (error != 0) Fail(error);
    produced += static_cast<std::size_t>(data.output_frames_gen);
    data.data_in += data.input_frames_used;
    data.input_frames -= data.input_frames_used;
    data.data_out += data.output_frames_gen;
    data.output_frames -= data.output_frames_gen;
    if (data.output_frames_gen == 0 || data.output_frames == 0) break;
  }
  output.resize(produced);
  return output;
}

std::vector<float> Resample(std::span<const float> samples, double fromRate, double toRate) {
  if (fromRate == toRate) return {samples.begin(), samples.end()};
  if (samples.empty()) return {};
  Resampler resampler(fromRate, toRate);
  std::vector<float> out = resampler.convertBlock(samples.data(), samples.size());
  // Keep the length proportional to the duration, whatever the converter's
  // latency handling produced.
  out.resize(static_cast<std::size_t>(std::llround(static_cast<double>(samples.size()) * resampler.ratio())), 0.0f);
  return out;
}

std::vector<float> ResampleOwned(std::vector<float>&& samples, double fromRate, double toRate) {
  if (fromRate == toRate) return std::move(samples);
  return Resample(std::span<const float>(samples), fromRate, toRate);
}

}  // namespace resample
