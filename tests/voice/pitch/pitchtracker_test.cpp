// The pitch tracker on signals whose pitch is known, and its gating.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <vector>

#include "voice/pitch/pitchtracker.h"

namespace {

// A voice-like tone: harmonics falling 6 dB per octave.
std::vector<float> Harmonic(double hz, double seconds, double amplitude) {
  std::vector<float> x(static_cast<std::size_t>(seconds * 44100));
  for (std::size_t i = 0; i < x.size(); ++i) {
    double s = 0;
    for (int h = 1; h * hz < 5000; ++h) {
      s += std::sin(2 * std::numbers::pi * h * hz * static_cast<double>(i) / 44100) / h;
    }
    x[i] = static_cast<float>(amplitude * s);
  }
  return x;
}

TEST(PitchTracker, FindsTheFundamentalOfSteadyTonesAcrossTheRange) {
  for (double hz : {60.0, 98.0, 150.0, 220.0, 330.0, 550.0}) {
    const std::vector<std::uint16_t> p = voice::TrackPitch(Harmonic(hz, 0.5, 0.3));
    ASSERT_EQ(p.size(), 30u);
    // Away from the edges, where the window is full of tone.
    for (std::size_t n = 2; n + 2 < p.size(); ++n) {
      EXPECT_NEAR(p[n], hz, 1.0 + hz * 0.005) << hz << " Hz, frame " << n;
    }
  }
}

TEST(PitchTracker, RecordNFollowsFrameN) {
  // 0.25 s at 120 Hz, then 0.25 s at 240 Hz: the change lies between frames
  // 14 and 15; a window centred on each frame sees mostly its own half.
  std::vector<float> x = Harmonic(120, 0.25, 0.3);
  const std::vector<float> b = Harmonic(240, 0.25, 0.3);
  x.insert(x.end(), b.begin(), b.end());
  const std::vector<std::uint16_t> p = voice::TrackPitch(x);
  ASSERT_EQ(p.size(), 30u);
  EXPECT_NEAR(p[13], 120, 2);
  EXPECT_NEAR(p[16], 240, 3);
}

TEST(PitchTracker, SilenceNoiseAndOutOfRangeTonesGetNoPitch) {
  const std::vector<float> silence(44100 / 2, 0.0f);
  for (std::uint16_t v : voice::TrackPitch(silence)) EXPECT_EQ(v, 0);

  std::mt19937 random(7);
  std::normal_distribution<float> gauss(0.0f, 0.2f);
  std::vector<float> noise(44100);
  for (float& s : noise) s = gauss(random);
  int voiced = 0;
  for (std::uint16_t v : voice::TrackPitch(noise)) voiced += v != 0;
  EXPECT_LE(voiced, 3);

  for (double hz : {30.0, 900.0}) {
    for (std::uint16_t v : voice::TrackPitch(Harmonic(hz, 0.5, 0.3))) EXPECT_EQ(v, 0) << hz;
  }
}

TEST(GatePitch, ConfidenceLevelRunLengthAndOctaveSlips) {
  auto frame = [](double hz, double confidence, double level) {
    return voice::PitchEstimate{hz, confidence, level};
  };
  std::vector<voice::PitchEstimate> e = {
      frame(100, 0.9, -10),   // 0 kept
      frame(101, 0.9, -10),   // 1 kept
      frame(102, 0.9, -10),   // 2 kept
      frame(210, 0.9, -10),   // 3 octave slip: dropped
      frame(104, 0.9, -10),   // 4 kept
      frame(105, 0.9, -10),   // 5 kept
      frame(106, 0.9, -10),   // 6 kept
      frame(103, 0.3, -10),   // 7 low confidence
      frame(150, 0.9, -60),   // 8 too quiet (more than 40 dB below the loudest)
      frame(150, 0.9, -10),   // 9 a run of 2: too short
      frame(151, 0.9, -10),   // 10
      frame(0, 0.9, -10),     // 11 no estimate
      frame(700, 0.9, -10),   // 12 above the range
      frame(40, 0.9, -10),    // 13 below the range
  };
  const std::vector<std::uint16_t> p = voice::GatePitch(e);
  const std::vector<std::uint16_t> expected = {100, 101, 102, 0, 104, 105, 106,
                                               0,   0,   0,   0, 0,   0,   0};
  EXPECT_EQ(p, expected);

  // A jump of more than a factor 1.3 between neighbours splits a run; the
  // short piece after it goes.
  const std::vector<voice::PitchEstimate> jump = {
      frame(100, 0.9, -10), frame(101, 0.9, -10), frame(102, 0.9, -10),
      frame(140, 0.9, -10), frame(141, 0.9, -10), frame(0, 0.9, -10)};
  EXPECT_EQ(voice::GatePitch(jump), (std::vector<std::uint16_t>{100, 101, 102, 0, 0, 0}));
}

TEST(GatePitch, SubMultiplesOfTheVoicesPitchAreTakenUp) {
  // A voice around 150 Hz whose breathy stretch yin reads at a half and a
  // third of its pitch (two or three periods taken for one, confidently):
  // those frames are taken up to the voice, and the run holds together.
  // A low note of the voice's own (a factor 1.5 down) stays as it is.
  auto frame = [](double hz) { return voice::PitchEstimate{hz, 0.9, -10}; };
  std::vector<voice::PitchEstimate> e;
  for (double hz : {150, 151, 152, 150, 149, 150, 148, 147}) e.push_back(frame(hz));
  for (double hz : {74.0, 73.0, 48.5, 49.0}) e.push_back(frame(hz));
  for (double hz : {146, 145, 144, 100, 100, 100, 100}) e.push_back(frame(hz));
  const std::vector<std::uint16_t> p = voice::GatePitch(e);
  const std::vector<std::uint16_t> expected = {150, 151, 152, 150, 149, 150, 148, 147, 148, 146,
                                               146, 147, 146, 145, 144, 100, 100, 100, 100};
  EXPECT_EQ(p, expected);
}

TEST(GatePitch, VoicedStretchesGrowIntoWeakerFramesWhosePitchGoesOn) {
  // Frames yin hears less surely (confidence 0.45: under the gate of 0.6,
  // over the growing one of 0.4) are voiced beside a voiced stretch while
  // their pitch goes on from the neighbour's, up to six frames each way.
  auto frame = [](double hz, double confidence) {
    return voice::PitchEstimate{hz, confidence, -10};
  };
  struct Case {
    const char* what;
    std::vector<voice::PitchEstimate> estimates;
    std::vector<std::uint16_t> expected;
  };
  const std::vector<Case> cases = {
      {"a breathy onset and a fading end",
       {frame(0, 0), frame(118, 0.45), frame(119, 0.5), frame(120, 0.9), frame(121, 0.9),
        frame(122, 0.9), frame(121, 0.42), frame(0, 0)},
       {0, 118, 119, 120, 121, 122, 121, 0}},
      {"too unsure, or a jump no voice makes, stops the growing",
       {frame(120, 0.3), frame(120, 0.9), frame(121, 0.9), frame(122, 0.9), frame(190, 0.45),
        frame(122, 0.45)},
       {0, 120, 121, 122, 0, 0}},
      {"weak frames alone are no voice",
       {frame(120, 0.45), frame(121, 0.45), frame(122, 0.45), frame(123, 0.45)},
       {0, 0, 0, 0}},
      {"no further than six frames from a sure one",
       {frame(100, 0.9), frame(100, 0.9), frame(100, 0.9), frame(101, 0.45), frame(102, 0.45),
        frame(103, 0.45), frame(104, 0.45), frame(105, 0.45), frame(106, 0.45), frame(107, 0.45),
        frame(108, 0.45)},
       {100, 100, 100, 101, 102, 103, 104, 105, 106, 0, 0}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(voice::GatePitch(c.estimates), c.expected) << c.what;
  }
  // Growing is off when its confidence is not under the gate's.
  voice::PitchTrackerOptions off;
  off.extendConfidence = off.minConfidence;
  EXPECT_EQ(voice::GatePitch(cases[0].estimates, off),
            (std::vector<std::uint16_t>{0, 0, 0, 120, 121, 122, 0, 0}));
}

TEST(GatePitch, ARoomsHumIsNoVoice) {
  // A person's recording: 40 frames of the room's hum (100 Hz, confidently
  // periodic, 31 dB under the voice: within the level gate's 40 dB), a word
  // between. The hum lies at the recording's background and is not voiced;
  // 6 dB over it, it is.
  auto recording = [](double humDb) {
    std::vector<voice::PitchEstimate> e;
    for (int n = 0; n < 20; ++n) e.push_back({100, 0.9, humDb});
    for (int n = 0; n < 10; ++n) e.push_back({150, 0.9, -5});
    for (int n = 0; n < 20; ++n) e.push_back({100, 0.9, n < 10 ? -36.0 : -30.0});
    return e;
  };
  const std::vector<std::uint16_t> p = voice::GatePitch(recording(-36));
  for (std::size_t n = 0; n < p.size(); ++n) {
    const bool voice = n >= 20 && n < 30;
    const bool overRoom = n >= 40;
    EXPECT_EQ(p[n], voice ? 150 : overRoom ? 100 : 0) << "frame " << n;
  }
  // A synthesizer's recording, digitally silent between its words, has no
  // background: a quiet voiced sound there stays voiced.
  std::vector<voice::PitchEstimate> synth;
  for (int n = 0; n < 20; ++n) synth.push_back({0, 0, -200});
  for (int n = 0; n < 10; ++n) synth.push_back({150, 0.9, -5});
  for (int n = 0; n < 5; ++n) synth.push_back({100, 0.9, -36});
  const std::vector<std::uint16_t> s = voice::GatePitch(synth);
  for (std::size_t n = 30; n < 35; ++n) EXPECT_EQ(s[n], 100) << "frame " << n;
}

}  // namespace
