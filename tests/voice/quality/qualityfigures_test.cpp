// The quality figures over several threads equal the plain one-pair,
// one-thread distance bit for bit, and their work stays within the input's
// frames whatever the result's length.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "formats/pitchtrack.h"
#include "literal_lsd.h"
#include "literal_quality.h"
#include "voice/quality/chiptone.h"
#include "voice/quality/qualityfigures.h"
#include "voice/quality/spectraldistance.h"

namespace {

constexpr int kThreadCounts[] = {1, 2, 3, 7, 0};  // 0: the default

// A signal with stretches of digital silence (the distance takes a short
// way there), noise and a tone.
std::vector<float> Signal(std::size_t frames, unsigned seed) {
  std::mt19937 random(seed);
  std::normal_distribution<float> gauss(0.0f, 0.1f);
  std::vector<float> x(frames * formats::kFrameSamples + 300);
  for (std::size_t i = 0; i < x.size(); ++i) {
    const std::size_t frame = i / formats::kFrameSamples;
    if (frame % 50 < 10) continue;  // silent
    x[i] = frame % 50 < 30 ? gauss(random)
                           : static_cast<float>(0.3 * std::sin(2 * std::numbers::pi * 180.0 * static_cast<double>(i) / 44100));
  }
  return x;
}

bool SameBits(const std::vector<double>& a, const std::vector<double>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

TEST(QualityFigures, DistancesEqualThePlainOnePairDistanceAtEveryThreadCount) {
  const std::vector<float> x = Signal(400, 1);
  const std::vector<float> y = Signal(420, 2);
  const std::vector<float> silence(x.size(), 0.0f);
  const std::vector<float> shorter(x.begin(), x.begin() + 735 * 100 + 5);
  const std::span<const float> others[] = {y, silence, shorter, x};
  std::vector<std::vector<double>> expected;
  for (std::span<const float> o : others) expected.push_back(literal::LogSpectralDistance(x, o));
  ASSERT_EQ(expected[2].size(), 100u);
  for (int threads : kThreadCounts) {
    const std::vector<std::vector<double>> got = voice::LogSpectralDistances(x, others, threads);
    ASSERT_EQ(got.size(), expected.size());
    for (std::size_t o = 0; o < got.size(); ++o) {
      EXPECT_TRUE(SameBits(got[o], expected[o])) << "signal " << o << ", " << threads << " threads";
    }
    EXPECT_TRUE(SameBits(voice::LogSpectralDistance(x, y, threads), expected[0])) << threads;
    const std::vector<std::vector<double>> withSilence =
        voice::LogSpectralDistances(x, std::span(others).first(1), threads, true);
    ASSERT_EQ(withSilence.size(), 2u);
    EXPECT_TRUE(SameBits(withSilence[1], expected[1])) << "silence without zeros, " << threads;
  }
}

// The figures measured with every signal read a piece at a time are those
// of every signal held: pieces of one sample, of an odd size and whole,
// batches of one frame, three and the default; with the chip tone at a
// given scale and brought to the preview's level; a preview longer than the
// input; the fixed tone handed out as it is made.
TEST(QualityFigures, StreamedFiguresAreTheHeldOnesWhateverThePieces) {
  const std::vector<float> x = Signal(150, 3);
  const std::vector<float> y = Signal(170, 4);
  std::vector<float> chip = Signal(140, 5);  // shorter than the input
  std::vector<std::uint16_t> pitch(150, 0);
  for (std::size_t n = 0; n < pitch.size(); ++n) pitch[n] = n % 50 >= 30 ? 180 : 0;
  // Brought to the preview's level over the input's frames, as
  // RenderChipToneBaseline does without the recording.
  double a = 0, b = 0;
  for (float v : chip) a += double{v} * v;
  for (std::size_t i = 0; i < 150 * formats::kFrameSamples; ++i) b += double{y[i]} * y[i];
  std::vector<float> leveled = chip;
  for (float& v : leveled) v = static_cast<float>(v * std::sqrt(b / a));
  for (bool scaled : {true, false}) {
    const voice::QualityFigures expected = literal::MeasureQuality(
        {x, y, pitch, [&] { return scaled ? chip : leveled; }});
    const std::string expectedCsv = voice::QualityCsv(expected, pitch);
    ASSERT_EQ(expected.chipTone.size(), 140u);
    ASSERT_GT(expected.bothVoiced, 10u);
    for (std::size_t piece : {std::size_t{1}, std::size_t{7919}, x.size() + y.size()}) {
      for (std::size_t batch : {1u, 3u, 4096u}) {
        const std::string what = std::to_string(piece) + "-sample pieces, batches of " + std::to_string(batch) +
                                 (scaled ? ", scale given" : ", brought to the preview's level");
        voice::QualitySources sources;
        sources.input = [&] { return voice::ReaderOf(x, piece); };
        sources.preview = [&] { return voice::ReaderOf(y, piece); };
        sources.pitch = pitch;
        sources.chipTone = [&](std::size_t frames) {
          EXPECT_EQ(frames, 150u);
          return voice::ReaderOf(chip, piece);
        };
        if (scaled) sources.chipToneScale = [](std::size_t) { return 1.0; };
        std::size_t toneLength = 0;
        std::vector<float> tone;
        sources.toneBegins = [&](std::size_t samples) { toneLength = samples; };
        sources.tone = [&](std::span<const float> t) { tone.insert(tone.end(), t.begin(), t.end()); };
        const voice::QualityFigures q = voice::MeasureQualityStreamed(sources, batch == 3 ? 3 : 1, batch);
        EXPECT_EQ(voice::QualityCsv(q, pitch), expectedCsv) << what;
        EXPECT_TRUE(SameBits(q.chipTone, expected.chipTone)) << what;
        EXPECT_EQ(q.bothVoiced, expected.bothVoiced) << what;
        EXPECT_EQ(q.medianCentsOff, expected.medianCentsOff) << what;
        EXPECT_EQ(q.chipToneMean.voiced, expected.chipToneMean.voiced) << what;
        EXPECT_EQ(toneLength, x.size()) << what;
        EXPECT_EQ(tone, voice::FixedToneBaseline(x, pitch)) << what;
      }
    }
  }
}

TEST(QualityFigures, TheCsvIsTheSameAtEveryThreadCount) {
  const std::vector<float> x = Signal(300, 3);
  const std::vector<float> y = Signal(300, 4);
  std::vector<std::uint16_t> pitch(300, 0);
  for (std::size_t n = 0; n < pitch.size(); ++n) pitch[n] = n % 50 >= 30 ? 180 : 0;
  std::string expected;
  for (int threads : kThreadCounts) {
    voice::QualitySignals s{x, y, pitch, [&] { return Signal(300, 5); }};
    const voice::QualityFigures q = voice::MeasureQuality(s, threads);
    ASSERT_TRUE(q.hasChipTone);
    const std::string csv = voice::QualityCsv(q, pitch);
    if (expected.empty()) expected = csv;
    EXPECT_EQ(csv, expected) << threads << " threads";
    // Written a piece at a time (as yv_quality writes it): the same text,
    // each piece ending at a line's end.
    for (const std::size_t pieceFrames : {std::size_t{1}, std::size_t{7}, std::size_t{300}}) {
      std::string pieces;
      std::size_t count = 0;
      voice::WriteQualityCsv(q, pitch, [&](std::string_view piece) {
        EXPECT_EQ(piece.back(), '\n');
        pieces += piece;
        ++count;
      }, pieceFrames);
      EXPECT_EQ(pieces, csv) << threads << " threads, pieces of " << pieceFrames;
      EXPECT_EQ(count, (300 + pieceFrames - 1) / pieceFrames) << pieceFrames;
    }
  }
  EXPECT_EQ(static_cast<std::size_t>(std::count(expected.begin(), expected.end(), '\n')), 301u);
  EXPECT_NE(expected.find("lsd_chip_tone"), std::string::npos);
}

TEST(QualityFigures, RefusesAnInputWithoutAFrameOrAShorterPreview) {
  const std::vector<float> x = Signal(10, 6);
  const std::vector<float> y(x.begin(), x.begin() + 735 * 9);
  EXPECT_THROW(voice::MeasureQuality({x, y, {}, {}}), std::invalid_argument);
  EXPECT_THROW(voice::MeasureQuality({std::span<const float>(x).first(700), x, {}, {}}),
               std::invalid_argument);
}

// A result far longer than the input renders only the input's frames, at
// the same level as the result of exactly that length.
TEST(ChipToneBaseline, RendersNoMoreThanTheInputsFrames) {
  std::vector<formats::FrameChoice> result;
  for (int n = 0; n < 6000; ++n) result.push_back({n % 7 ? 2 : 5, 120 + n % 9, 2000 + 10 * (n % 3), 0});
  const std::vector<float> preview(30 * formats::kFrameSamples, 0.01f);
  const tonerecording::ToneSet& set = tonerecording::DefaultToneSet();
  const voice::ChipToneBaseline longer = voice::RenderChipToneBaseline(result, 30, std::nullopt, preview, set);
  const std::vector<formats::FrameChoice> exact(result.begin(), result.begin() + 30);
  const voice::ChipToneBaseline same = voice::RenderChipToneBaseline(exact, 30, std::nullopt, preview, set);
  EXPECT_EQ(longer.samples.size(), 30u * formats::kFrameSamples);
  EXPECT_EQ(longer.samples, same.samples);
  EXPECT_EQ(longer.tone, 2);
  EXPECT_EQ(voice::MostUsedTone(std::vector<formats::FrameChoice>(3, {4, 0, 100, 0})), 0);
}

// Streamed, the baseline is the rendered one sample for sample (at the
// recording's scale), rendered over the input's frames only; a reader
// dropped before the end stops the rendering.
TEST(ChipToneBaseline, StreamedIsTheRenderedOne) {
  std::vector<formats::FrameChoice> result;
  for (int n = 0; n < 400; ++n) result.push_back({n % 7 ? 2 : 5, 120 + n % 9, 2000 + 10 * (n % 3), 0});
  const tonerecording::ToneSet& set = tonerecording::DefaultToneSet();
  const double gain = 0.3;
  const voice::ChipToneBaseline held = voice::RenderChipToneBaseline(result, 300, gain, {}, set);
  const double scale = voice::ChipToneScale(result, 300, gain);
  const voice::SampleReader read = voice::StreamChipToneBaseline(result, 300, set);
  std::vector<float> streamed;
  std::size_t pieces = 0;
  while (read(&streamed)) ++pieces;
  EXPECT_GT(pieces, 1u);
  for (float& v : streamed) v = static_cast<float>(v * scale);
  EXPECT_EQ(streamed, held.samples);
  {
    const voice::SampleReader early = voice::StreamChipToneBaseline(result, 400, set);
    std::vector<float> first;
    ASSERT_TRUE(early(&first));
  }  // gone before the rendering ends: it stops
}

}  // namespace
