#include "resample/resample.h"

#include <soxr.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <utility>

namespace resample {
namespace {

// The converter's limit: beyond it the filters grow without bound.
constexpr double kMostRatio = 256.0;

[[noreturn]] void Fail(const char* error) {
  throw std::runtime_error(std::string("resampling failed: ") + error);
}

// libsoxr picks its engine when a converter is made: the AVX code where the
// processor has it, the plain code elsewhere. The two round differently (a
// different FFT), so the same input would give different samples on
// different machines. Its only switch is the environment (SOXR_USE_SIMD), as
// are its DFT sizes, coefficient memory and interpolation (SOXR_*), each of
// which changes samples too. So, once, before main and so before any thread:
// the user's SOXR_* settings are removed and the plain engine asked for.
// Child processes inherit that; none of ours runs another program.
struct PlainEngine {
  PlainEngine() {
    for (;;) {
      const char* found = nullptr;
      for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
        if (std::strncmp(*e, "SOXR_", 5) == 0) found = *e;
      }
      if (found == nullptr) break;
      const std::string name(found, std::strcspn(found, "="));
      if (::unsetenv(name.c_str()) != 0) break;
    }
    ::setenv("SOXR_USE_SIMD", "0", 1);
  }
};
const PlainEngine plainEngine;

soxr_t MakeConverter(double inputRate, double outputRate) {
  const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
  const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_VHQ, SOXR_LINEAR_PHASE);
  // One thread: libsoxr would only split channels, and there is one.
  const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
  soxr_error_t error = nullptr;
  soxr_t converter = soxr_create(inputRate, outputRate, 1, &error, &io, &quality, &runtime);
  if (converter == nullptr || error != nullptr) {
    soxr_delete(converter);
    Fail(error != nullptr ? error : "libsoxr made no converter");
  }
  return converter;
}
}  // namespace

Resampler::Resampler(double inputRate, double outputRate)
    : ratio_(outputRate / inputRate), state_(nullptr) {
  if (!(ratio_ > 0.0) || !std::isfinite(ratio_)) {
    throw std::runtime_error("resampling failed: the rates have no ratio");
  }
  if (ratio_ > kMostRatio || ratio_ < 1.0 / kMostRatio) {
    throw std::runtime_error("resampling failed: the rates are more than 256 times apart");
  }
  state_ = MakeConverter(inputRate, outputRate);
}

Resampler::~Resampler() { soxr_delete(static_cast<soxr_t>(state_)); }

void Resampler::start() {
  const soxr_error_t error = soxr_clear(static_cast<soxr_t>(state_));
  if (error != nullptr) Fail(error);
}

void Resampler::convert(const float* input, std::size_t count, bool last, std::vector<float>* output) {
  auto* converter = static_cast<soxr_t>(state_);
  // The converter keeps a filter's length of input to itself and takes only
  // as much input as the output space offered would hold: offer room until
  // it has taken every input sample, then (on the last piece) ask for what
  // it holds until it gives nothing more.
  std::size_t taken = 0;
  for (;;) {
    const bool flushing = taken == count;
    if (flushing && !last) break;
    const std::size_t used = output->size();
    const std::size_t room = static_cast<std::size_t>(std::ceil(static_cast<double>(count - taken) * ratio_)) + 256;
    output->resize(used + room);
    std::size_t in = 0, out = 0;
    // A null input is how libsoxr is told the signal has ended.
    const soxr_error_t error = soxr_process(converter, flushing ? nullptr : input + taken, count - taken, &in,
                                            output->data() + used, room, &out);
    output->resize(used + out);
    if (error != nullptr) Fail(error);
    if (flushing && out == 0) break;
    if (!flushing && in == 0 && out == 0) Fail("libsoxr took no input");
    taken += flushing ? 0 : in;
  }
}

std::vector<float> Resampler::convertBlock(const float* input, std::size_t count) {
  start();
  std::vector<float> output;
  output.reserve(static_cast<std::size_t>(std::ceil(static_cast<double>(count) * ratio_)) + 256);
  convert(input, count, true, &output);
  return output;
}

std::vector<float> Resample(std::span<const float> samples, double fromRate, double toRate) {
  if (fromRate == toRate) return {samples.begin(), samples.end()};
  if (samples.empty()) return {};
  Resampler resampler(fromRate, toRate);
  std::vector<float> out = resampler.convertBlock(samples.data(), samples.size());
  // Keep the length proportional to the duration, whatever the converter's
  // rounding of its last sample produced.
  out.resize(static_cast<std::size_t>(resampler.lengthOf(static_cast<std::int64_t>(samples.size()))), 0.0f);
  return out;
}

std::vector<float> ResampleOwned(std::vector<float>&& samples, double fromRate, double toRate) {
  if (fromRate == toRate) return std::move(samples);
  return Resample(std::span<const float>(samples), fromRate, toRate);
}

}  // namespace resample
