// Sample-rate conversion: blocks of the chip's output to 44100 Hz, and whole
// sound files to the converter's rate.
#include <gtest/gtest.h>
#include <soxr.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "resample/resample.h"

namespace {

// The chip's own rate at its standard 3579545 Hz clock (72 clocks a sample).
constexpr double kChipRate = 3579545.0 / 72.0;

// Output sample k lies at input time k * inputRate / outputRate, for rates
// below and above the output rate; away from the block's edges the very high
// quality converter is accurate to far better than 1e-4 of full scale.
TEST(Resampler, SinesKeepTheirFrequencyAndPhase) {
  const double outputRate = 44100;
  for (double inputRate : {kChipRate, 3575639.0 / 72.0, 32000.0}) {
    resample::Resampler resampler(inputRate, outputRate);
    for (double hz : {372.8, 1000.0, 5000.0}) {
      std::vector<float> input(8000);
      for (std::size_t i = 0; i < input.size(); ++i) {
        input[i] = static_cast<float>(std::sin(2 * M_PI * hz * static_cast<double>(i) / inputRate + 0.3));
      }
      const auto output = resampler.convertBlock(input.data(), input.size());
      ASSERT_NEAR(static_cast<double>(output.size()), input.size() * outputRate / inputRate, 2.0);
      double worst = 0;
      for (std::size_t k = 500; k + 500 < output.size(); ++k) {
        const double expected = std::sin(2 * M_PI * hz * static_cast<double>(k) / outputRate + 0.3);
        worst = std::max(worst, std::fabs(output[k] - expected));
      }
      EXPECT_LT(worst, 1e-4) << inputRate << " Hz input, tone " << hz;
    }
  }
}

TEST(Resampler, EveryBlockStartsFresh) {
  resample::Resampler resampler(kChipRate, 44100);
  std::vector<float> noise(3000), tone(3000);
  unsigned seed = 1;
  for (std::size_t i = 0; i < noise.size(); ++i) {
    seed = seed * 1103515245u + 12345u;
    noise[i] = static_cast<float>(seed >> 16) / 65536.0f - 0.5f;
    tone[i] = static_cast<float>(std::sin(0.05 * static_cast<double>(i)));
  }
  const auto first = resampler.convertBlock(tone.data(), tone.size());
  resampler.convertBlock(noise.data(), noise.size());
  EXPECT_EQ(resampler.convertBlock(tone.data(), tone.size()), first);
}

TEST(Resampler, RefusesImpossibleRatios) {
  EXPECT_THROW(resample::Resampler(44100, 0), std::runtime_error);
  EXPECT_THROW(resample::Resampler(1, 1e6), std::runtime_error);
}

}  // namespace

namespace {

// The plain use of the library a whole signal's conversion must equal: one
// call with all of the input and one to end it, at the very high quality,
// the length then cut or padded to the duration.
std::vector<float> OneLibraryCall(const std::vector<float>& samples, double fromRate, double toRate) {
  const double ratio = toRate / fromRate;
  const auto expected =
      static_cast<std::size_t>(std::llround(static_cast<double>(samples.size()) * ratio));
  const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_VHQ, 0);
  soxr_t converter = soxr_create(fromRate, toRate, 1, nullptr, nullptr, &quality, nullptr);
  if (converter == nullptr) throw std::runtime_error("soxr_create");
  std::vector<float> out(expected + 4096);
  std::size_t in = 0, first = 0, rest = 0;
  if (soxr_process(converter, samples.data(), samples.size(), &in, out.data(), out.size(), &first) ||
      in != samples.size() ||
      soxr_process(converter, nullptr, 0, nullptr, out.data() + first, out.size() - first, &rest)) {
    throw std::runtime_error("soxr_process");
  }
  soxr_delete(converter);
  out.resize(first + rest);
  out.resize(expected, 0.0f);
  return out;
}

// Sound files come at any rate and length: up and down, short and long,
// the samples equal those of one call of the library, bit for bit.
TEST(Resample, EqualsOneCallOfTheLibrary) {
  unsigned seed = 7;
  for (double fromRate : {8000.0, 11025.0, 16000.0, 22050.0, 32000.0, 48000.0, 96000.0, 192000.0}) {
    for (std::size_t length : {1u, 2u, 17u, 500u, 4410u, 30011u}) {
      std::vector<float> samples(length);
      for (float& x : samples) {
        seed = seed * 1103515245u + 12345u;
        x = static_cast<float>(seed >> 16) / 65536.0f - 0.5f;
      }
      EXPECT_EQ(resample::Resample(samples, fromRate, 44100), OneLibraryCall(samples, fromRate, 44100))
          << fromRate << " Hz, " << length << " samples";
    }
  }
}

TEST(Resample, EqualRatesAndEmptyInputNeedNoConverter) {
  const std::vector<float> samples = {0.25f, -0.5f, 1.0f};
  EXPECT_EQ(resample::Resample(samples, 44100, 44100), samples);
  EXPECT_TRUE(resample::Resample({}, 8000, 44100).empty());
}

// A rate the converter is not asked to reach says why.
TEST(Resample, RatesTooFarApartAreRefusedWithTheReason) {
  const std::vector<float> samples(100, 0.0f);
  try {
    resample::Resample(samples, 100, 44100);
    FAIL() << "a ratio of 441 was converted";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()).rfind("resampling failed: ", 0), 0u) << e.what();
    EXPECT_NE(std::string(e.what()).find("256"), std::string::npos) << e.what();
  }
}

// A click stays where it was: the converter's filter delay is taken out, so
// output sample k lies at input time k * inputRate / outputRate, within a
// small fraction of a sample, at the chip's rate and sound files' rates.
TEST(Resampler, AClickStaysInTime) {
  for (double inputRate : {kChipRate, 8000.0, 32000.0, 48000.0, 96000.0}) {
    resample::Resampler resampler(inputRate, 44100);
    std::vector<float> click(20000, 0.0f);
    const std::size_t at = 10007;
    click[at] = 1.0f;
    const auto out = resampler.convertBlock(click.data(), click.size());
    const double expected = static_cast<double>(at) * 44100 / inputRate;
    // The centre of the response's energy around its peak.
    const auto peak = static_cast<std::size_t>(std::llround(expected));
    ASSERT_LT(peak + 200, out.size());
    double moment = 0, energy = 0;
    for (std::size_t k = peak - 150; k <= peak + 150; ++k) {
      moment += static_cast<double>(k) * out[k] * out[k];
      energy += static_cast<double>(out[k]) * out[k];
    }
    EXPECT_NEAR(moment / energy, expected, 0.01) << inputRate << " Hz";
  }
}

// The converter's plain engine is the one asked for on every processor (the
// vector engine rounds differently), and the environment cannot change it:
// ctest starts this program with SOXR_USE_SIMD=1 and SOXR_COEF_INTERP=3.
TEST(Resampler, RunsThePlainEngineWhateverTheEnvironment) {
  EXPECT_STREQ(std::getenv("SOXR_USE_SIMD"), "0");
  EXPECT_EQ(std::getenv("SOXR_COEF_INTERP"), nullptr);
  const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_VHQ, 0);
  soxr_t converter = soxr_create(kChipRate, 44100, 1, nullptr, nullptr, &quality, nullptr);
  ASSERT_NE(converter, nullptr);
  EXPECT_STREQ(soxr_engine(converter), "cr64");
  soxr_delete(converter);
}

// A stream cut into pieces of any size gives the whole block's conversion,
// sample for sample, for rates below and above the output rate.
TEST(Resampler, PiecesOfAStreamAreTheWholeBlock) {
  std::vector<float> signal(30011);
  unsigned seed = 7;
  for (std::size_t i = 0; i < signal.size(); ++i) {
    seed = seed * 1103515245u + 12345u;
    signal[i] = static_cast<float>(std::sin(0.013 * static_cast<double>(i))) * 0.5f +
                (static_cast<float>(seed >> 16) / 65536.0f - 0.5f) * 0.1f;
  }
  for (double inputRate : {kChipRate, 32000.0}) {
    resample::Resampler resampler(inputRate, 44100);
    const auto whole = resampler.convertBlock(signal.data(), signal.size());
    for (std::size_t piece : {std::size_t{1}, std::size_t{97}, std::size_t{4096}, std::size_t{8192},
                              std::size_t{30011}}) {
      std::vector<float> streamed;
      resampler.start();
      for (std::size_t at = 0; at < signal.size(); at += piece) {
        const std::size_t n = std::min(piece, signal.size() - at);
        resampler.convert(signal.data() + at, n, at + n == signal.size(), &streamed);
      }
      EXPECT_EQ(streamed, whole) << inputRate << " Hz input in pieces of " << piece;
    }
  }
}

}  // namespace
