#include "matcher/framespectra.h"
#include "matcher/framespectra_kernels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <cstring>
#include <random>

#include "literal.h"
#include "testdata.h"

namespace {

using matcher::FrameSpectra;

void ExpectSame(const FrameSpectra& want, const FrameSpectra& got, const std::string& what) {
  ASSERT_EQ(want.pitch, got.pitch) << what;
  ASSERT_EQ(want.totalAtPitch, got.totalAtPitch) << what;
  ASSERT_EQ(want.totalAtDoublePitch, got.totalAtDoublePitch) << what;
  for (int k = 0; k < matcher::kFrameBins; ++k) {
    ASSERT_EQ(want.atPitch[k], got.atPitch[k]) << what << " atPitch bin " << k;
    ASSERT_EQ(want.atDoublePitch[k], got.atDoublePitch[k]) << what << " atDoublePitch bin " << k;
  }
}

TEST(PitchOfFrame, ReadsTheLittleEndianValueAtOffsetTwoOfEachRecord) {
  std::vector<std::uint8_t> track(3 * 66, 0xEE);
  const std::uint16_t pitches[3] = {0x1234, 0, 0xFFFF};
  for (int n = 0; n < 3; ++n) {
    track[n * 66 + 2] = pitches[n] & 0xff;
    track[n * 66 + 3] = pitches[n] >> 8;
  }
  for (int n = 0; n < 3; ++n) EXPECT_EQ(pitches[n], matcher::PitchOfFrame(track.data(), track.size(), n));
  // Records beyond the track, or cut by its end, read as 0.
  EXPECT_EQ(0, matcher::PitchOfFrame(track.data(), track.size(), 3));
  EXPECT_EQ(0, matcher::PitchOfFrame(track.data(), 3 * 66 - 63, 2));
  EXPECT_EQ(0xFFFF, matcher::PitchOfFrame(track.data(), 2 * 66 + 4, 2));
  EXPECT_EQ(0, matcher::PitchOfFrame(track.data(), track.size(), std::int64_t{1} << 60));
  EXPECT_EQ(0, matcher::PitchOfFrame(nullptr, 0, 0));
}

// Every path of the fast analysis, and the plain function, against the literal twin.
void ExpectAllPathsMatchLiteral(const testdata::Bytes& frame, std::uint16_t pitch,
                                const std::string& what) {
  const FrameSpectra want = literal::FrameSpectra(frame.data(), pitch);
  ExpectSame(want, matcher::ComputeFrameSpectra(frame.data(), pitch), what + " plain");
  for (cpu::Isa isa : cpu::AvailableIsas()) {
    matcher::FrameAnalyzer analyzer(isa);
    ExpectSame(want, analyzer.Analyze(frame.data(), pitch), what + " " + cpu::IsaName(isa));
  }
}

TEST(FrameSpectra, PitchZeroGivesTheMeanMagnitudeInEveryBin) {
  std::mt19937 rng(7);
  for (const auto& frame : {testdata::NoiseFrame(rng, 30000), testdata::VoicedFrame(rng, 150, 9000),
                            testdata::ConstantFrame(-12345)}) {
    const FrameSpectra f = literal::FrameSpectra(frame.data(), 0);
    double sum = 0;
    for (int i = 0; i < 735; ++i) {
      std::int16_t s;
      std::memcpy(&s, frame.data() + 2 * i, 2);
      sum += s;
    }
    const auto v = static_cast<std::int32_t>(std::fabs(sum) / 735.0);
    const auto half = static_cast<std::int32_t>(std::fabs(sum) / 735.0 / 2.0);
    for (int k = 1; k < 128; ++k) {
      ASSERT_EQ(v, f.atPitch[k]);
      ASSERT_EQ(v, f.atDoublePitch[k]);
    }
    EXPECT_EQ(0, f.atPitch[0]);
    EXPECT_EQ(0, f.atDoublePitch[0]);
    EXPECT_EQ(127 * v + half, f.totalAtPitch);
    EXPECT_EQ(127 * v + half, f.totalAtDoublePitch);
    ExpectAllPathsMatchLiteral(frame, 0, "pitch 0");
  }
}

TEST(FrameSpectra, SilentAndConstantFrames) {
  struct Case {
    int value;
    std::uint16_t pitch;
  };
  for (const Case c : {Case{0, 0}, Case{0, 150}, Case{0, 65535}, Case{1000, 0}, Case{-32768, 0},
                       Case{25, 0}, Case{7, 0}, Case{32767, 0}}) {
    const auto frame = testdata::ConstantFrame(c.value);
    const FrameSpectra f = literal::FrameSpectra(frame.data(), c.pitch);
    if (c.value == 0) {
      for (int k = 0; k < 128; ++k) {
        ASSERT_EQ(0, f.atPitch[k]);
        ASSERT_EQ(0, f.atDoublePitch[k]);
      }
      EXPECT_EQ(0, f.totalAtPitch);
      EXPECT_EQ(0, f.totalAtDoublePitch);
    } else {
      // |c| in every bin, |c| / 2 truncated in bin 0, which counts in the totals only.
      const int a = std::abs(c.value);
      for (int k = 1; k < 128; ++k) ASSERT_EQ(a, f.atPitch[k]) << c.value;
      EXPECT_EQ(127 * a + a / 2, f.totalAtPitch) << c.value;
    }
    ExpectAllPathsMatchLiteral(frame, c.pitch, "constant " + std::to_string(c.value));
  }
}

TEST(FrameSpectra, PureToneOnAHarmonicPeaksAtBinTwoMAndM) {
  // Pitch 120 Hz: two periods per frame; a tone at 3 x 120 Hz makes 6 whole cycles.
  std::vector<int> s(735);
  for (int i = 0; i < 735; ++i) s[i] = static_cast<int>(std::lround(12000 * std::sin(2 * M_PI * 360.0 * i / 44100.0)));
  const auto frame = testdata::FrameFromSamples(s);
  const FrameSpectra f = literal::FrameSpectra(frame.data(), 120);
  EXPECT_EQ(6, std::max_element(f.atPitch, f.atPitch + 128) - f.atPitch);
  EXPECT_EQ(3, std::max_element(f.atDoublePitch, f.atDoublePitch + 128) - f.atDoublePitch);
  ExpectAllPathsMatchLiteral(frame, 120, "pure tone");
}

TEST(FrameSpectra, DoublePitchBinKIsHalfPitchBinTwoK) {
  // The angle steps differ by an exact factor of two, so the values agree bit for bit.
  std::mt19937 rng(11);
  for (std::uint16_t pitch : {1, 97, 131, 250, 4410, 65535}) {
    const auto frame = testdata::NoiseFrame(rng, 20000);
    const FrameSpectra f = literal::FrameSpectra(frame.data(), pitch);
    for (int k = 1; k < 64; ++k) ASSERT_EQ(f.atPitch[2 * k], f.atDoublePitch[k]) << pitch << " " << k;
  }
}

TEST(FrameSpectra, RandomFramesAndPitchesMatchTheLiteralOnEveryPath) {
  std::mt19937 rng(1234);
  std::uniform_int_distribution<int> voice(70, 400);
  std::vector<std::uint16_t> pitches = {0, 1, 2, 59, 60, 61, 65535, 65534, 22050, 44100, 30000};
  for (int i = 0; i < 12; ++i) pitches.push_back(static_cast<std::uint16_t>(voice(rng)));
  int n = 0;
  for (std::uint16_t pitch : pitches) {
    const auto frame = (n++ % 2) ? testdata::VoicedFrame(rng, pitch ? pitch : 100, 1000 + 2000 * (n % 10))
                                 : testdata::NoiseFrame(rng, 1 + (n * 4099) % 32768);
    ExpectAllPathsMatchLiteral(frame, pitch, "pitch " + std::to_string(pitch));
  }
}

TEST(FrameSpectra, AnalyzerKeepsAgreeingAcrossRepeatedAndEvictedPitches) {
  // A run's pitch sequence: repeats, returns after many others, unaligned bytes.
  std::mt19937 rng(99);
  std::uniform_int_distribution<int> voice(90, 140);
  const auto isas = cpu::AvailableIsas();
  std::vector<std::unique_ptr<matcher::FrameAnalyzer>> analyzers;
  for (auto isa : isas) analyzers.push_back(std::make_unique<matcher::FrameAnalyzer>(isa));
  std::vector<std::uint16_t> seq;
  for (int i = 0; i < 40; ++i) seq.push_back(static_cast<std::uint16_t>(i % 5 == 0 ? 0 : voice(rng)));
  for (int i = 0; i < 6; ++i) seq.push_back(seq[i]);
  for (std::size_t i = 0; i < seq.size(); ++i) {
    auto frame = testdata::VoicedFrame(rng, seq[i] ? seq[i] : 120, 8000);
    frame.insert(frame.begin(), 0x5A);  // odd address
    const FrameSpectra want = literal::FrameSpectra(frame.data() + 1, seq[i]);
    for (std::size_t a = 0; a < analyzers.size(); ++a) {
      ExpectSame(want, analyzers[a]->Analyze(frame.data() + 1, seq[i]),
                 std::string("frame ") + std::to_string(i) + " " + cpu::IsaName(isas[a]));
    }
  }
}

}  // namespace

namespace {

TEST(FrameSpectra, LiteralFallbackGivesTheSameIntegers) {
  // A slack wide enough to decide nothing sends every bin down the literal
  // fallback; the normal slack sends (almost) none. Both must agree.
  std::mt19937 rng(4);
  for (std::uint16_t pitch : {1, 123, 65535}) {
    const auto frame = testdata::VoicedFrame(rng, 140, 12000);
    double x[735];
    for (int i = 0; i < 735; ++i) {
      std::int16_t s;
      std::memcpy(&s, frame.data() + 2 * i, 2);
      x[i] = s;
    }
    const FrameSpectra want = literal::FrameSpectra(frame.data(), pitch);
    using Kernel = int (*)(const double*, std::uint16_t, FrameSpectra*, double);
    const std::pair<cpu::Isa, Kernel> kernels[] = {{cpu::Isa::kBaseline, matcher::detail::SpectraBaseline},
                                                       {cpu::Isa::kAvx2, matcher::detail::SpectraAvx2},
                                                       {cpu::Isa::kAvx512, matcher::detail::SpectraAvx512}};
    const auto available = cpu::AvailableIsas();
    for (const auto& [isa, kernel] : kernels) {
      if (std::find(available.begin(), available.end(), isa) == available.end()) continue;
      FrameSpectra got;
      EXPECT_EQ(191, kernel(x, pitch, &got, 1e30)) << cpu::IsaName(isa);
      ExpectSame(want, got, std::string("forced fallback ") + cpu::IsaName(isa));
      EXPECT_EQ(0, kernel(x, pitch, &got, 1.0)) << cpu::IsaName(isa);
      ExpectSame(want, got, std::string("normal ") + cpu::IsaName(isa));
    }
  }
}

}  // namespace
