// The pitch track and result file formats, read back by the converter's own
// reader where one exists.
#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <stdexcept>
#include <vector>

#include "matcher/framespectra.h"
#include "formats/pitchtrack.h"
#include "formats/resultfile.h"

namespace {

TEST(PitchTrackFormat, RecordsAre66BytesWithLittleEndianPitchAtOffset2AndZerosElsewhere) {
  // 0x1234 has two different bytes, so a swapped order would show: byte 2 must be 0x34 and byte 3
  // 0x12. 65535 is the largest pitch the field can hold.
  const std::vector<std::uint16_t> pitches = {0, 1, 120, 0x1234, 600, 65535};
  const std::vector<std::uint8_t> bytes = formats::EncodePitchTrack(pitches);
  ASSERT_EQ(bytes.size(), pitches.size() * 66);
  for (std::size_t n = 0; n < pitches.size(); ++n) {
    for (std::size_t b = 0; b < 66; ++b) {
      const std::uint8_t expected = b == 2   ? static_cast<std::uint8_t>(pitches[n] & 0xFF)
                                    : b == 3 ? static_cast<std::uint8_t>(pitches[n] >> 8)
                                             : 0;
      ASSERT_EQ(bytes[n * 66 + b], expected) << "record " << n << " byte " << b;
    }
  }
  EXPECT_EQ(formats::DecodePitchTrack(bytes), pitches);
}

TEST(PitchTrackFormat, TheConverterReadsThePitchesWeWrite) {
  std::vector<std::uint16_t> pitches;
  // 7919 shares no factor with 700, so the 500 pitches all differ (0, 219, 438, 657, 176 and so
  // on) and reading a neighbouring record cannot pass unnoticed.
  for (int n = 0; n < 500; ++n) pitches.push_back(static_cast<std::uint16_t>((n * 7919) % 700));
  const std::vector<std::uint8_t> bytes = formats::EncodePitchTrack(pitches);
  for (std::size_t n = 0; n < pitches.size(); ++n) {
    ASSERT_EQ(matcher::PitchOfFrame(bytes.data(), bytes.size(), static_cast<std::int64_t>(n)),
              pitches[n]);
  }
  // The frames are 0 to 499, so 500 is the first past the end and reads as pitch 0.
  EXPECT_EQ(matcher::PitchOfFrame(bytes.data(), bytes.size(), 500), 0);
}

TEST(PitchTrackFormat, ATrailingPartialRecordIsIgnored) {
  std::vector<std::uint8_t> bytes = formats::EncodePitchTrack(std::vector<std::uint16_t>{100, 200});
  // Two records are 132 bytes and ten more make 142, still two whole records. The 0xFF filling
  // would show up as a third pitch of 65535 if the tail were decoded.
  bytes.resize(bytes.size() + 10, 0xFF);
  EXPECT_EQ(formats::DecodePitchTrack(bytes), (std::vector<std::uint16_t>{100, 200}));
}

TEST(ResultFileFormat, RoundTripsSignedLittleEndianFields) {
  const std::vector<formats::FrameChoice> frames = {
      {0, 0, 0, 0}, {16383, 1200, 7922, 15}, {257, 98, 4172, 6}};
  const std::vector<std::uint8_t> bytes = formats::EncodeResults(frames);
  // Three records of 16 bytes. Frame 1 starts at byte 16 with its tone, and its gain lies 8 bytes
  // further on.
  ASSERT_EQ(bytes.size(), 48u);
  // Frame 1's tone 16383 = 0x3FFF at byte 16, gain 7922 = 0x1EF2 at byte 24.
  EXPECT_EQ(bytes[16], 0xFF);
  EXPECT_EQ(bytes[17], 0x3F);
  EXPECT_EQ(bytes[24], 0xF2);
  EXPECT_EQ(bytes[25], 0x1E);
  const std::vector<formats::FrameChoice> back = formats::DecodeResults(bytes);
  ASSERT_EQ(back.size(), frames.size());
  for (std::size_t n = 0; n < frames.size(); ++n) {
    EXPECT_EQ(back[n].tone, frames[n].tone);
    EXPECT_EQ(back[n].pitch, frames[n].pitch);
    EXPECT_EQ(back[n].gain, frames[n].gain);
    EXPECT_EQ(back[n].variant, frames[n].variant);
  }
}

TEST(ResultFileFormat, RefusesBadLengthsAndOutOfRangeFields) {
  // One whole record and a single byte over.
  EXPECT_THROW(formats::DecodeResults(std::vector<std::uint8_t>(17, 0)), std::runtime_error);
  struct Case {
    formats::FrameChoice frame;
  };
  // Each row breaks one limit: tone 0 to 16383, variant 0 to 15, gain 0 to 7922, pitch not
  // negative. The highest pitch depends on the tone: 65536 is too much for tone 1, while tone 32
  // may go up to 131070.
  const Case bad[] = {{{16384, 100, 10, 0}}, {{-1, 100, 10, 0}}, {{1, 100, 10, 16}},
                      {{1, 100, -5, 1}},     {{1, -100, 5, 1}},   {{1, 100, 7923, 1}},
                      {{1, 65536, 10, 1}},   {{32, 131071, 10, 1}}};
  for (const Case& c : bad) {
    // The encoder writes bad values without complaint; the refusal under test belongs to the
    // decoder. A throw here would fail the test.
    const std::vector<std::uint8_t> bytes = formats::EncodeResults(std::vector{c.frame});
    EXPECT_THROW(formats::DecodeResults(bytes), std::runtime_error)
        << c.frame.tone << " " << c.frame.pitch << " " << c.frame.gain << " " << c.frame.variant;
  }
  // No bytes at all is a valid result of no frames.
  EXPECT_TRUE(formats::DecodeResults({}).empty());
  // The edges themselves are results the converter writes.
  const std::vector<formats::FrameChoice> edges = {{1, 65535, 7922, 15}, {32, 131070, 0, 0}};
  EXPECT_EQ(formats::DecodeResults(formats::EncodeResults(edges)).size(), 2u);
}

// Written a piece at a time, the track is the whole track's bytes, no
// piece longer than asked.
TEST(PitchTrackFormat, PiecesMakeTheWholeTracksBytes) {
  std::vector<std::uint16_t> pitches;
  for (int n = 0; n < 2500; ++n) pitches.push_back(static_cast<std::uint16_t>((n * 7919) % 65536));
  // The counts meet the piece sizes at their edges: 1023 frames stay just under one piece of 1024,
  // or make 146 pieces of 7 and a last one of 1, and 2500 need three pieces of 1024.
  for (const std::size_t count : {std::size_t{0}, std::size_t{1}, std::size_t{1023}, std::size_t{2500}}) {
    const std::span<const std::uint16_t> some(pitches.data(), count);
    for (const std::size_t pieceFrames : {std::size_t{1}, std::size_t{7}, std::size_t{1024}}) {
      std::vector<std::uint8_t> file;
      // Empty pieces are refused as well, so a track of 0 frames must not call the writer with
      // nothing.
      bool withinPiece = true;
      formats::WritePitchTrack(some, [&](std::span<const std::uint8_t> bytes) {
        file.insert(file.end(), bytes.begin(), bytes.end());
        withinPiece = withinPiece && !bytes.empty() && bytes.size() <= pieceFrames * formats::kPitchRecordBytes;
      }, pieceFrames);
      EXPECT_EQ(file, formats::EncodePitchTrack(some)) << count << " frames, pieces of " << pieceFrames;
      EXPECT_TRUE(withinPiece) << count << " frames, pieces of " << pieceFrames;
    }
  }
}

}  // namespace
