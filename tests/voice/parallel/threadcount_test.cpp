// The voice analyses that deal frames out over threads give the same bytes
// at every thread count (odd counts split the frames unevenly), and the same
// as the plain one-thread analysis.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <random>
#include <vector>

#include "formats/pitchtrack.h"
#include "literal_analysis.h"
#include "voice/parallel/frameblocks.h"
#include "voice/pitch/pitchtracker.h"
#include "voice/unvoiced/bandlevels.h"
#include "voice/unvoiced/harmonicpeaks.h"
#include "voice/unvoiced/unvoicedanalysis.h"

namespace {

constexpr int kThreadCounts[] = {1, 2, 3, 7, 0}; // 0: the default

// About 8 s of something voice-like: a gliding harmonic tone in syllables,
// hiss between them, and stretches of silence, so that yin sees voiced,
// unvoiced and silent frames and every block boundary falls somewhere else.
const std::vector<float> &Voice() {
  static const std::vector<float> x = [] {
    std::vector<float> v(static_cast<std::size_t>(8.3 * 44100));
    std::mt19937 random(7);
    std::normal_distribution<double> hiss(0, 0.05);
    double phase = 0;
    for (std::size_t i = 0; i < v.size(); ++i) {
      const double t = static_cast<double>(i) / 44100;
      const double syllable = std::fmod(t, 0.6);
      double s = 0;
      if (syllable < 0.35) {
        const double hz = 110 + 60 * std::sin(2 * std::numbers::pi * 0.3 * t);
        phase += 2 * std::numbers::pi * hz / 44100;
        for (int h = 1; h < 20; ++h)
          s += 0.3 * std::sin(h * phase) / h;
      } else if (syllable < 0.5) {
        s = hiss(random);
      }
      v[i] = static_cast<float>(s);
    }
    return v;
  }();
  return x;
}

bool SameBytes(const std::vector<voice::PitchEstimate> &a,
               const std::vector<voice::PitchEstimate> &b) {
  if (a.size() != b.size())
    return false;
  for (std::size_t n = 0; n < a.size(); ++n) {
    if (std::memcmp(&a[n].hz, &b[n].hz, sizeof(double)) != 0 ||
        std::memcmp(&a[n].confidence, &b[n].confidence, sizeof(double)) != 0 ||
        std::memcmp(&a[n].levelDb, &b[n].levelDb, sizeof(double)) != 0) {
      return false;
    }
  }
  return true;
}

TEST(ThreadCount, PitchEstimatesAreTheOneDetectorsAtEveryCount) {
  const std::vector<voice::PitchEstimate> expected =
      literal::EstimatePitch(Voice());
  ASSERT_GT(expected.size(), 7u * 64u); // enough frames for seven blocks
  std::size_t voiced = 0;
  for (const voice::PitchEstimate &e : expected)
    voiced += e.confidence > 0.6;
  ASSERT_GT(voiced, expected.size() / 4);
  for (int threads : kThreadCounts) {
    EXPECT_TRUE(SameBytes(voice::EstimatePitch(Voice(), threads), expected))
        << threads << " threads";
  }
}

TEST(ThreadCount, UnvoicedTrackIsTheSameAtEveryCount) {
  const std::vector<std::uint16_t> pitch = voice::TrackPitch(Voice(), {}, 1);
  const std::vector<std::uint8_t> expected =
      formats::EncodeNoiseTrack(voice::AnalyseUnvoiced(Voice(), pitch, {}, 1));
  for (int threads : kThreadCounts) {
    EXPECT_EQ(formats::EncodeNoiseTrack(
                  voice::AnalyseUnvoiced(Voice(), pitch, {}, threads)),
              expected)
        << threads << " threads";
  }
}

// The harmonic peaks of the track, measured a pitch at a time with a shared
// basis, are each frame's measured alone, bit for bit, at every count.
TEST(ThreadCount, HarmonicPeaksAreEachFramesAloneAtEveryCount) {
  const std::vector<std::uint16_t> pitch = voice::TrackPitch(Voice(), {}, 1);
  const std::vector<formats::NoiseFrame> levels = voice::AnalyseUnvoiced(Voice(), pitch, {}, 1);
  using Peaks = std::array<formats::HarmonicPeak, formats::kHarmonicPeaks>;
  std::vector<Peaks> expected(pitch.size());
  std::size_t voiced = 0, withPeaks = 0;
  for (std::size_t n = 0; n < pitch.size(); ++n) {
    if (pitch[n] == 0) continue;
    const std::span<const float> frame =
        std::span<const float>(Voice()).subspan(n * formats::kFrameSamples, formats::kFrameSamples);
    expected[n] = literal::FindHarmonicPeaks(frame, pitch[n], levels[n].levelDb);
    ++voiced;
    withPeaks += expected[n][0].harmonic > 0;
  }
  ASSERT_GT(voiced, pitch.size() / 4);
  ASSERT_GT(withPeaks, 20u);
  for (int threads : kThreadCounts) {
    const std::vector<formats::NoiseFrame> frames = voice::AnalyseUnvoiced(Voice(), pitch, {}, threads);
    ASSERT_EQ(frames.size(), pitch.size());
    for (std::size_t n = 0; n < frames.size(); ++n) {
      for (std::size_t k = 0; k < expected[n].size(); ++k) {
        ASSERT_EQ(frames[n].peaks[k].harmonic, expected[n][k].harmonic) << n << " " << threads;
        ASSERT_EQ(std::memcmp(&frames[n].peaks[k].levelDb, &expected[n][k].levelDb, sizeof(double)), 0)
            << n << " " << threads;
      }
    }
  }
}

// One basis for many frames of its pitch, against each frame measured alone:
// low, high and whole-Hz pitches, a pitch with no harmonic in the range, a
// frame cut short (the signal's end) and silence.
TEST(ThreadCount, AHarmonicBasisGivesEachFramesOwnPeaks) {
  const std::span<const float> voice(Voice());
  for (double hz : {0.0, 55.0, 101.0, 149.0, 230.0, 397.0, 1100.0, 4600.0}) {
    const voice::HarmonicBasis basis(hz);
    for (std::size_t n : {0u, 12u, 37u, 101u, 333u}) {
      for (std::size_t length : {std::size_t{formats::kFrameSamples}, std::size_t{400}, std::size_t{0}}) {
        const std::span<const float> frame = voice.subspan(n * formats::kFrameSamples, length);
        const double level = -20.0;
        const auto expected = literal::FindHarmonicPeaks(frame, hz, level);
        const auto got = voice::FindHarmonicPeaks(frame, basis, level);
        for (std::size_t k = 0; k < expected.size(); ++k) {
          EXPECT_EQ(got[k].harmonic, expected[k].harmonic) << hz << " " << n << " " << length;
          EXPECT_EQ(std::memcmp(&got[k].levelDb, &expected[k].levelDb, sizeof(double)), 0)
              << hz << " " << n << " " << length;
        }
      }
    }
  }
}

// A signal given a piece at a time gives the whole signal's estimates and
// noise track: pieces of one sample, of an odd size and the whole, in
// batches of one frame, three and the default.
TEST(ThreadCount, StreamedAnalysesAreTheWholeSignalsWhateverThePieces) {
  // 2.5 s and a few samples: voiced, unvoiced and silent frames, and a part
  // frame at the end.
  const std::span<const float> voice = std::span<const float>(Voice()).first(110257);
  const std::vector<voice::PitchEstimate> expected = literal::EstimatePitch(voice);
  const std::vector<std::uint16_t> pitch = voice::GatePitch(expected);
  const std::vector<std::uint8_t> noise =
      formats::EncodeNoiseTrack(voice::AnalyseUnvoiced(voice, pitch, {}, 1));
  for (std::size_t piece : {std::size_t{1}, std::size_t{7919}, voice.size()}) {
    for (std::size_t batch : {1u, 3u, 4096u}) {
      for (int threads : {1, 3}) {
        voice::PitchStream pitchStream(threads, batch);
        voice::UnvoicedStream unvoicedStream(pitch, {}, threads, batch);
        for (std::size_t at = 0; at < voice.size(); at += piece) {
          const std::span<const float> part = voice.subspan(at, std::min(piece, voice.size() - at));
          pitchStream.Add(part);
          unvoicedStream.Add(part);
        }
        const std::string what = std::to_string(piece) + "-sample pieces, batches of " +
                                 std::to_string(batch) + ", " + std::to_string(threads) + " threads";
        EXPECT_TRUE(SameBytes(pitchStream.Finish(), expected)) << what;
        EXPECT_EQ(formats::EncodeNoiseTrack(unvoicedStream.Finish()), noise) << what;
      }
    }
  }
}

// Tracking only the frames asked for gives TrackPitch's pitch there, whether
// the frames asked for are scattered, in runs or at the ends.
TEST(ThreadCount, PitchAtTheFramesAskedForIsTheWholeTracksAtEveryCount) {
  const std::vector<std::uint16_t> whole = voice::TrackPitch(Voice(), {}, 1);
  std::mt19937 random(3);
  std::vector<bool> scattered(whole.size()), runs(whole.size()), ends(whole.size());
  for (std::size_t n = 0; n < whole.size(); ++n) {
    scattered[n] = random() % 7 == 0;
    runs[n] = (n / 40) % 3 == 1;
    ends[n] = n < 5 || n + 5 >= whole.size();
  }
  for (const std::vector<bool>* needed : {&scattered, &runs, &ends}) {
    for (int threads : kThreadCounts) {
      const std::vector<std::uint16_t> got = voice::TrackPitchAt(Voice(), *needed, {}, threads);
      ASSERT_EQ(got.size(), whole.size());
      std::size_t voiced = 0;
      for (std::size_t n = 0; n < whole.size(); ++n) {
        if (!(*needed)[n]) continue;
        ASSERT_EQ(got[n], whole[n]) << "frame " << n << ", " << threads << " threads";
        voiced += whole[n] > 0;
      }
      if (needed != &ends) {
        EXPECT_GT(voiced, 10u);
      }
    }
  }
}

// The band levels take the magnitudes without the phases: the same powers
// as through aubio's full spectrum, for stretches of every length in use.
TEST(ThreadCount, BandPowersEqualTheFullSpectrumsBitForBit) {
  for (int length : {735, 512, 1000}) {
    voice::BandAnalyzer analyzer(length, 44100);
    for (std::size_t at : {0u, 44100u, 3u * 44100u + 17u}) {
      const std::span<const float> stretch(Voice().data() + at,
                                           static_cast<std::size_t>(length));
      const voice::BandPowers got = analyzer.Powers(stretch);
      const voice::BandPowers want =
          literal::BandPowers(stretch, length, 44100);
      EXPECT_EQ(std::memcmp(&got.level, &want.level, sizeof(double)), 0)
          << length << " at " << at;
      EXPECT_EQ(
          std::memcmp(got.band.data(), want.band.data(), sizeof want.band), 0)
          << length << " at " << at;
    }
  }
}

// Blocks cover every frame of the range once whatever the count, each worker
// index is one the caller made state for, and an exception in one block comes
// back to the caller.
TEST(ThreadCount, FrameBlocksCoverEveryFrameOnce) {
  for (std::size_t count : {0u, 1u, 63u, 64u, 1000u, 10001u}) {
    for (std::size_t first : {0u, 5u}) {
      for (int threads : kThreadCounts) {
        voice::FrameBlocks blocks(threads, count, 64);
        std::vector<int> seen(first + count, 0);
        blocks.ForEach(first, first + count, 64,
                       [&](int worker, std::size_t begin, std::size_t end) {
                         EXPECT_LT(worker, blocks.Workers());
                         EXPECT_GE(begin, first);
                         for (std::size_t n = begin; n < end; ++n) ++seen[n];
                       });
        for (std::size_t n = 0; n < first + count; ++n)
          ASSERT_EQ(seen[n], n >= first ? 1 : 0) << count << " frames, " << threads;
      }
    }
  }
  voice::FrameBlocks blocks(3, 1000, 10);
  EXPECT_THROW(blocks.ForEach(0, 1000, 10,
                              [](int, std::size_t begin, std::size_t) {
                                if (begin >= 500) throw std::runtime_error("block");
                              }),
               std::runtime_error);
}

} // namespace
