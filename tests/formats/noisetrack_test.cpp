// The unvoiced-sound track: its bytes (version 3, and versions 1 and 2 read), and
// every way a file is refused.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <span>
#include <string>
#include <vector>

#include "formats/noisetrack.h"

namespace {

// Checks the noise track's byte format from both sides: what the encoder writes, and what the
// decoder reads back or refuses. These four frames feed most of the tests. Since their levels are
// whole hundredths of a dB and the one onset is a multiple of 4, encoding loses nothing and
// decoded frames can be compared for equality. Tests of older versions and of refusals first
// encode the frames, then alter bytes at fixed offsets, so they depend on the 16-byte header, the
// 32-byte records and the order of the frames here.
std::vector<formats::NoiseFrame> SampleFrames() {
  formats::NoiseFrame silent;
  silent.bandDb.fill(formats::kNoiseFloorDb);
  formats::NoiseFrame hiss{true, -23.45, {-60, -55.5, -50, -41.25, -30.01, -28, -35, -150}};
  formats::NoiseFrame vowel{false, -6.5, {-7, -15, -25, -33, -44, -52, -61, -70.99}, {}};
  // Just two of the three harmonic entries are filled; the third keeps its default, so an unused
  // entry after used ones is covered too.
  vowel.peaks[0] = {7, -20.5};
  vowel.peaks[1] = {12, -31.25};
  formats::NoiseFrame loud{true, 10, {10, 9.99, 0, -0.01, -1, -2, -3, -4}};
  loud.onset = 732;  // a burst, late in its frame: 183 units of 4 samples
  return {silent, hiss, vowel, loud};
}

TEST(NoiseTrackFormat, HeaderAndRecordsAreLaidOutAsDocumented) {
  const std::vector<std::uint8_t> bytes = formats::EncodeNoiseTrack(SampleFrames());
  ASSERT_EQ(bytes.size(), 16u + 4 * 32);
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "YVNS");
  EXPECT_EQ(bytes[4] | (bytes[5] << 8), 3);    // version
  EXPECT_EQ(bytes[6] | (bytes[7] << 8), 8);    // bands
  EXPECT_EQ(bytes[8], 4);                      // frames
  EXPECT_EQ(bytes[9] | bytes[10] | bytes[11], 0);
  EXPECT_EQ(bytes[12] | (bytes[13] << 8), 32);  // record size
  EXPECT_EQ(bytes[14] | bytes[15], 0);
  // Frame 1: flag set, level -23.45 dB = -2345 = 0xF6D7, band 3 -41.25 dB = -4125 = 0xEFE3.
  const std::uint8_t* r = bytes.data() + 16 + 32;
  EXPECT_EQ(r[0], 1);
  EXPECT_EQ(r[1], 0);
  EXPECT_EQ(r[2], 0xD7);
  EXPECT_EQ(r[3], 0xF6);
  // Bands start at byte 4 of a record and take two bytes each, low byte first, so band 3 sits at
  // bytes 10 and 11.
  EXPECT_EQ(r[4 + 2 * 3], 0xE3);
  EXPECT_EQ(r[5 + 2 * 3], 0xEF);
  // ... and no harmonics: number 0, level -150 dB = -15000 = 0xC568.
  for (int k = 0; k < 3; ++k) {
    // The harmonic entries start at byte 20 and take four bytes each: the number, a reserved byte,
    // then the level, low byte first.
    EXPECT_EQ(r[20 + 4 * k], 0);
    EXPECT_EQ(r[22 + 4 * k], 0x68);
    EXPECT_EQ(r[23 + 4 * k], 0xC5);
  }
  // Frame 2 is not a noise frame; its harmonics 7 at -20.5 dB (-2050 =
  // 0xF7FE) and 12.
  r = bytes.data() + 16 + 64;
  EXPECT_EQ(r[0], 0);
  EXPECT_EQ(r[20], 7);
  EXPECT_EQ(r[21], 0);
  EXPECT_EQ(r[22], 0xFE);
  EXPECT_EQ(r[23], 0xF7);
  EXPECT_EQ(r[24], 12);
  EXPECT_EQ(r[28], 0);
  // Frame 3's onset, in byte 1.
  EXPECT_EQ(bytes[16 + 96 + 1], 183);
  EXPECT_EQ(formats::DecodeNoiseTrack(bytes), SampleFrames());
}

TEST(NoiseTrackFormat, VersionTwoFilesAreReadWithoutOnsets) {
  std::vector<formats::NoiseFrame> frames = SampleFrames();
  // Version 2 keeps byte 1 of a record reserved, and a nonzero value there is refused. With the
  // onsets cleared, the version number is the one header field left to change.
  for (formats::NoiseFrame& f : frames) f.onset = 0;
  std::vector<std::uint8_t> two = formats::EncodeNoiseTrack(frames);
  two[4] = 2;
  EXPECT_EQ(formats::DecodeNoiseTrack(two), frames);
}

TEST(NoiseTrackFormat, VersionOneFilesAreReadWithoutHarmonics) {
  std::vector<formats::NoiseFrame> frames = SampleFrames();
  // A 20-byte record ends just before the harmonics and has no onset, so both must hold their
  // defaults for the decoded frames to compare equal.
  for (formats::NoiseFrame& f : frames) f.peaks = {}, f.onset = 0;
  const std::vector<std::uint8_t> two = formats::EncodeNoiseTrack(frames);
  // The same track as version 1 wrote it: 20-byte records.
  std::vector<std::uint8_t> one(two.begin(), two.begin() + 16);
  one[4] = 1;
  one[12] = 20;
  for (std::size_t f = 0; f < frames.size(); ++f) {
    const auto* r = two.data() + 16 + 32 * f;
    // The first 20 bytes are the flags, byte 1, the level and the eight bands (4 + 8 * 2); the 12
    // bytes of harmonics are dropped.
    one.insert(one.end(), r, r + 20);
  }
  EXPECT_EQ(formats::DecodeNoiseTrack(one), frames);
}

TEST(NoiseTrackFormat, LevelsAreRoundedToHundredthsAndClampedToTheirRange) {
  formats::NoiseFrame f{true, -200, {}};
  // Covers both directions of rounding and both limits: -12.344 becomes -1234 and -12.346 becomes
  // -1235 hundredths, 9.996 rounds up to exactly the ceiling, and -151 is clamped to the floor of
  // -150.
  f.bandDb = {12.0, -12.344, -12.346, 0.004, -0.006, -149.999, -151, 9.996};
  const std::vector<formats::NoiseFrame> back =
      formats::DecodeNoiseTrack(formats::EncodeNoiseTrack(std::vector<formats::NoiseFrame>{f}));
  ASSERT_EQ(back.size(), 1u);
  EXPECT_EQ(back[0].levelDb, -150.0);
  const double expected[] = {10.0, -12.34, -12.35, 0.0, -0.01, -150.0, -150.0, 10.0};
  for (int b = 0; b < formats::kNoiseBands; ++b)
    EXPECT_DOUBLE_EQ(back[0].bandDb[b], expected[b]) << b;
}

TEST(NoiseTrackFormat, AnEmptyTrackIsTheHeaderAlone) {
  const std::vector<std::uint8_t> bytes = formats::EncodeNoiseTrack({});
  EXPECT_EQ(bytes.size(), 16u);
  EXPECT_TRUE(formats::DecodeNoiseTrack(bytes).empty());
}

// One way to spoil a good file. The name becomes part of the test's name, so it must be unique and
// hold only letters and digits.
struct Damage {
  const char* name;
  std::function<void(std::vector<std::uint8_t>&)> apply;
  const char* message;  // a part of the refusal's text
};

class NoiseTrackRefusal : public testing::TestWithParam<Damage> {};

TEST_P(NoiseTrackRefusal, IsRefusedWithAMessage) {
  std::vector<std::uint8_t> bytes = formats::EncodeNoiseTrack(SampleFrames());
  // The damage is done to a freshly encoded track, so one case can't affect another and the
  // altered bytes are the sole reason for a refusal.
  GetParam().apply(bytes);
  try {
    formats::DecodeNoiseTrack(bytes);
    FAIL() << "accepted";
  } catch (const std::runtime_error& e) {
    // Matching part of the text shows that the intended check refused the file, not some other
    // one. An exception of another type isn't caught here and fails the test.
    EXPECT_NE(std::string(e.what()).find(GetParam().message), std::string::npos) << e.what();
  }
}

// Offsets read as 16 + 32 * frame + byte in the record. For example, 16 + 32 + 18 is band 7 of
// frame 1, where 0xC54B is -15029, or -150.29 dB; 0x03E9 is 1001, or 10.01 dB, one step above the
// ceiling. The undamaged file has 16 + 4 * 32 = 144 bytes, hence 145 with one added. Changing the
// number or order of the sample frames breaks these offsets and messages.
INSTANTIATE_TEST_SUITE_P(
    Files, NoiseTrackRefusal,
    testing::Values(
        Damage{"Empty", [](auto& b) { b.clear(); }, "not a noise track"},
        Damage{"ShortHeader", [](auto& b) { b.resize(15); }, "not a noise track"},
        Damage{"PitchTrack", [](auto& b) { b.assign(66 * 3, 0); }, "not a noise track"},
        Damage{"WrongSignature", [](auto& b) { b[3] = 'X'; }, "not a noise track"},
        Damage{"LaterVersion", [](auto& b) { b[4] = 4; }, "version 4"},
        Damage{"OnsetInVersionTwo", [](auto& b) { b[4] = 2; }, "frame 3 has its reserved byte 1 set"},
        Damage{"OnsetBeyondTheFrame", [](auto& b) { b[16 + 96 + 1] = 184; }, "frame 3 has onset 184, beyond"},
        Damage{"OnsetOfNoNoiseFrame", [](auto& b) { b[16 + 64 + 1] = 3; }, "frame 2 has onset 3, yet is no noise frame"},
        Damage{"VersionOneWithLongerRecords", [](auto& b) { b[4] = 1; }, "version 1 as 8 bands in 20-byte"},
        Damage{"OtherBandCount", [](auto& b) { b[6] = 9; }, "9 bands"},
        Damage{"OtherRecordSize", [](auto& b) { b[12] = 22; }, "22-byte"},
        Damage{"ReservedHeaderBytes", [](auto& b) { b[15] = 1; }, "reserved header bytes"},
        Damage{"CutShort", [](auto& b) { b.pop_back(); }, "cut short"},
        Damage{"TrailingBytes", [](auto& b) { b.push_back(0); }, "the file has 145"},
        Damage{"MoreFramesThanBytes", [](auto& b) { b[8] = 5; }, "5 frames"},
        Damage{"HugeFrameCount", [](auto& b) { b[11] = 0xFF; }, "cut short"},
        Damage{"UnknownFlag", [](auto& b) { b[16 + 32] |= 0x80; }, "frame 1 has unknown flags"},
        Damage{"ReservedRecordByte", [](auto& b) { b[16 + 96] = 3; }, "frame 3 has unknown flags"},
        Damage{"LevelAboveCeiling", [](auto& b) { b[16 + 2] = 0xE9; b[16 + 3] = 0x03; }, "frame 0 has level 10.01"},
        Damage{"LevelBelowFloor", [](auto& b) { b[16 + 32 + 18] = 0x4B; b[16 + 32 + 19] = 0xC5; }, "frame 1 has level -150.29"},
        Damage{"HarmonicLevelAboveCeiling", [](auto& b) { b[16 + 64 + 22] = 0xE9; b[16 + 64 + 23] = 0x03; }, "frame 2 has level 10.01"},
        Damage{"HarmonicReservedByte", [](auto& b) { b[16 + 64 + 25] = 1; }, "frame 2, harmonic entry 1: a reserved byte"},
        Damage{"LevelWithoutHarmonic", [](auto& b) { b[16 + 22] = 0; b[16 + 23] = 0; }, "frame 0, harmonic entry 0: no harmonic, yet a level"},
        Damage{"HarmonicsInANoiseFrame", [](auto& b) { b[16 + 32 + 28] = 5; }, "frame 1, harmonic entry 2: a noise frame has no harmonics"},
        Damage{"HarmonicListedTwice", [](auto& b) { b[16 + 64 + 24] = 7; }, "harmonic 7 is listed twice"}),
    [](const testing::TestParamInfo<Damage>& info) { return std::string(info.param.name); });

// Written a piece at a time, the track is the whole track's bytes: the
// header alone first, then no piece longer than asked.
TEST(NoiseTrackFormat, PiecesMakeTheWholeTracksBytes) {
  std::vector<formats::NoiseFrame> frames;
  // Cycling through four different frames makes a dropped, repeated or swapped record show up in
  // the comparison.
  for (int n = 0; n < 2500; ++n) frames.push_back(SampleFrames()[static_cast<std::size_t>(n % 4)]);
  // The counts meet the piece sizes at their edges: none at all, 1023 as one less than a piece of
  // 1024, and 2500 as two full pieces of 1024 and a rest of 452.
  for (const std::size_t count : {std::size_t{0}, std::size_t{1}, std::size_t{1023}, std::size_t{2500}}) {
    const std::span<const formats::NoiseFrame> some(frames.data(), count);
    for (const std::size_t pieceFrames : {std::size_t{1}, std::size_t{7}, std::size_t{1024}}) {
      std::vector<std::uint8_t> file;
      std::vector<std::size_t> sizes;
      formats::WriteNoiseTrack(some, [&](std::span<const std::uint8_t> bytes) {
        file.insert(file.end(), bytes.begin(), bytes.end());
        sizes.push_back(bytes.size());
      }, pieceFrames);
      EXPECT_EQ(file, formats::EncodeNoiseTrack(some)) << count << " frames, pieces of " << pieceFrames;
      ASSERT_FALSE(sizes.empty());
      EXPECT_EQ(sizes[0], std::size_t{formats::kNoiseHeaderBytes});
      // Starts at 1 because the header piece has its own size, which may exceed the limit for
      // records. Shorter pieces are allowed, as the last may be partly filled.
      for (std::size_t i = 1; i < sizes.size(); ++i) EXPECT_LE(sizes[i], pieceFrames * formats::kNoiseRecordBytes);
    }
  }
}

}  // namespace
