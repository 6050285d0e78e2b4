// The VGM export, parsed back by a reader written from the format's
// description (header fields, commands 0x51/0x62/0x66, GD3 tag).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <span>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "formats/vgmwriter.h"
#include "tests/formats/literal_vgmwriter.h"

namespace {

std::uint32_t Le32(const std::vector<std::uint8_t>& b, std::size_t at) {
  return b.at(at) | (b.at(at + 1) << 8) | (b.at(at + 2) << 16) |
         (static_cast<std::uint32_t>(b.at(at + 3)) << 24);
}

struct ParsedVgm {
  std::uint32_t version = 0;
  std::uint32_t ym2413Clock = 0;
  std::uint32_t totalSamples = 0;
  ym2413::WriteSequence sequence;  // the writes at the times the waits put them
  std::uint32_t waitedSamples = 0;
  std::vector<std::u16string> gd3;
};

// Reads what a player reads; fails the test on anything unexpected.
ParsedVgm Parse(const std::vector<std::uint8_t>& file) {
  ParsedVgm p;
  EXPECT_EQ(std::string(file.begin(), file.begin() + 4), "Vgm ");
  EXPECT_EQ(Le32(file, 0x04) + 4, file.size());
  p.version = Le32(file, 0x08);
  p.ym2413Clock = Le32(file, 0x10);
  p.totalSamples = Le32(file, 0x18);
  // Other chips' clocks are zero.
  EXPECT_EQ(Le32(file, 0x0C), 0u);
  EXPECT_EQ(Le32(file, 0x2C), 0u);
  EXPECT_EQ(Le32(file, 0x30), 0u);
  const std::size_t data = 0x34 + Le32(file, 0x34);
  EXPECT_GE(data, 0x40u);
  const std::uint32_t gd3Relative = Le32(file, 0x14);
  const std::size_t end = gd3Relative ? 0x14 + gd3Relative : file.size();

  // The samples waited in the frame being read.
  std::uint32_t waitedInFrame = 0;
  std::size_t at = data;
  bool ended = false;
  while (at < end && !ended) {
    const std::uint8_t command = file[at];
    auto wait = [&](std::uint32_t samples) {
      EXPECT_GT(samples, 0u) << "an empty wait";
      waitedInFrame += samples;
      p.waitedSamples += samples;
      if (waitedInFrame == 735) waitedInFrame = 0;
      EXPECT_LE(waitedInFrame, 735u) << "a wait crosses a frame boundary";
    };
    if (command == 0x51) {
      p.sequence.writes.push_back({p.waitedSamples, {file.at(at + 1), file.at(at + 2)}});
      at += 3;
    } else if (command == 0x62) {
      wait(735);
      at += 1;
    } else if (command == 0x61) {
      wait(file.at(at + 1) | (file.at(at + 2) << 8));
      at += 3;
    } else if (command == 0x66) {
      ended = true;
      at += 1;
    } else {
      ADD_FAILURE() << "unexpected command " << int(command) << " at " << at;
      return p;
    }
  }
  EXPECT_TRUE(ended);
  EXPECT_EQ(waitedInFrame, 0u) << "the last frame is cut short";
  p.sequence.samples = p.waitedSamples;
  EXPECT_EQ(at, end);
  if (gd3Relative) {
    EXPECT_EQ(std::string(file.begin() + static_cast<long>(end), file.begin() + static_cast<long>(end) + 4), "Gd3 ");
    EXPECT_EQ(Le32(file, end + 4), 0x100u);
    const std::uint32_t length = Le32(file, end + 8);
    EXPECT_EQ(end + 12 + length, file.size());
    std::u16string current;
    for (std::size_t i = end + 12; i + 1 < file.size(); i += 2) {
      const char16_t unit = static_cast<char16_t>(file[i] | (file[i + 1] << 8));
      if (unit == 0) {
        p.gd3.push_back(current);
        current.clear();
      } else {
        current.push_back(unit);
      }
    }
  }
  return p;
}

// Six frames: writes at a frame's start, none, later in a frame, at several
// instants of one frame, and at its last sample.
ym2413::WriteSequence SampleProgram() {
  struct Instant {
    std::uint64_t frame, offset;
    std::vector<ym2413::RegisterWrite> writes;
  };
  const Instant instants[] = {
      {0, 0, {{0x00, 0x21}, {0x01, 0x01}, {0x30, 0x02}, {0x10, 0x22}, {0x20, 0x18}}},
      {2, 123, {{0x10, 0x24}}},
      {3, 0, {{0x20, 0x08}, {0x21, 0x08}}},
      {4, 0, {{0x0E, 0x21}}},
      {4, 90, {{0x0E, 0x20}}},
      {4, 400, {{0x37, 0x33}, {0x38, 0xF3}}},
      {5, 17, {{0x30, 0x03}}},
      {5, 734, {{0x30, 0x04}}},
  };
  ym2413::WriteSequence sequence;
  for (const Instant& i : instants) ym2413::AppendWrites(sequence, i.frame * 735 + i.offset, i.writes);
  sequence.samples = 6 * 735;
  return sequence;
}

TEST(VgmExport, HeaderCommandsAndTagParseBackToTheProgram) {
  formats::Gd3Tag tag;
  tag.trackName = "The quick brown fox";
  tag.author = "espeak-ng";
  tag.creator = "yv_vgm";
  tag.notes = "音声 \xF0\x9F\x8E\xB5";  // Japanese and a character beyond the BMP
  const auto program = SampleProgram();
  const std::vector<std::uint8_t> file = formats::BuildVgm(program, tag);
  const ParsedVgm p = Parse(file);
  EXPECT_GE(p.version, 0x151u);
  EXPECT_EQ(p.ym2413Clock, 3579545u);
  EXPECT_EQ(p.totalSamples, 6u * 735u);
  EXPECT_EQ(p.waitedSamples, p.totalSamples);
  EXPECT_EQ(p.sequence, program);
  ASSERT_EQ(p.gd3.size(), 11u);
  EXPECT_EQ(p.gd3[0], u"The quick brown fox");
  EXPECT_EQ(p.gd3[4], u"YM2413");
  EXPECT_EQ(p.gd3[6], u"espeak-ng");
  EXPECT_EQ(p.gd3[9], u"yv_vgm");
  EXPECT_EQ(p.gd3[10], u"音声 \U0001F3B5");
}

TEST(VgmExport, WithoutTagTheFileEndsWithTheEndCommand) {
  const std::vector<std::uint8_t> file = formats::BuildVgm(SampleProgram(), std::nullopt);
  EXPECT_EQ(Le32(file, 0x14), 0u);
  EXPECT_EQ(file.back(), 0x66);
  // 14 writes of 3 bytes; frames 0, 1, 3 end with 0x62; frame 2 is
  // 0x61 123, its write, 0x61 612; frame 4 writes at once, then waits 90,
  // 310 and 335; frame 5 waits 17, 717 and 1; then 0x66.
  EXPECT_EQ(file.size(), 0x80u + 14 * 3 + 3 * 1 + 2 * 3 + 3 * 3 + 3 * 3 + 1);
  EXPECT_EQ(Parse(file).sequence, SampleProgram());
}

TEST(VgmExport, AnEmptyProgramIsAValidSilentFile) {
  const std::vector<std::uint8_t> file = formats::BuildVgm({}, std::nullopt);
  const ParsedVgm p = Parse(file);
  EXPECT_TRUE(p.sequence.writes.empty());
  EXPECT_EQ(p.totalSamples, 0u);
}

// Many frames of writes at random instants (a frame may hold none, or
// several at one instant), long enough for pieces of several frames.
ym2413::WriteSequence RandomProgram(std::uint64_t frames, unsigned seed) {
  std::mt19937 random(seed);
  ym2413::WriteSequence sequence;
  sequence.samples = frames * 735;
  for (std::uint64_t n = 0; n < frames; ++n) {
    const int instants = static_cast<int>(random() % 4);
    std::vector<std::uint64_t> at;
    for (int i = 0; i < instants; ++i) at.push_back(n * 735 + random() % 735);
    std::sort(at.begin(), at.end());
    for (std::uint64_t t : at) {
      const int writes = 1 + static_cast<int>(random() % 5);
      for (int w = 0; w < writes; ++w) {
        sequence.writes.push_back({t, {static_cast<std::uint8_t>(random() % 0x39), static_cast<std::uint8_t>(random())}});
      }
    }
  }
  return sequence;
}

// The file written a piece at a time is the whole file's bytes, and the
// writer as first written's: the header alone first, then pieces near the
// size asked, whatever that size.
TEST(VgmExport, PiecesMakeTheWholeFileOfTheWriterAsFirstWritten) {
  formats::Gd3Tag tag;
  tag.trackName = "pieces";
  tag.notes = "音声";
  const std::vector<std::pair<const char*, ym2413::WriteSequence>> programs = {
      {"sample", SampleProgram()},
      {"empty", {}},
      {"random", RandomProgram(3000, 7)},
  };
  for (const auto& [name, program] : programs) {
    for (const std::optional<formats::Gd3Tag>& t : {std::optional<formats::Gd3Tag>(tag),
                                                     std::optional<formats::Gd3Tag>()}) {
      const std::vector<std::uint8_t> literal = literal::BuildVgm(program, t);
      EXPECT_EQ(formats::BuildVgm(program, t), literal) << name;
      for (const std::size_t pieceBytes : {std::size_t{1}, std::size_t{7}, std::size_t{4096}, std::size_t{1} << 16}) {
        std::vector<std::uint8_t> file;
        std::vector<std::size_t> sizes;
        formats::WriteVgm(program, t, [&](std::span<const std::uint8_t> bytes) {
          file.insert(file.end(), bytes.begin(), bytes.end());
          sizes.push_back(bytes.size());
        }, pieceBytes);
        EXPECT_EQ(file, literal) << name << ", pieces of " << pieceBytes;
        ASSERT_FALSE(sizes.empty());
        EXPECT_EQ(sizes[0], formats::kVgmHeaderBytes) << name;
        for (std::size_t i = 1; i + 2 < sizes.size(); ++i) {
          EXPECT_GE(sizes[i], pieceBytes) << name << ", piece " << i;
          EXPECT_LT(sizes[i], pieceBytes + 64) << name << ", piece " << i;
        }
      }
    }
  }
}

// What no frame structure can hold is refused, not written wrong.
TEST(VgmExport, RefusesWritesOutOfOrderOrPastTheEndAndPartFrames) {
  ym2413::WriteSequence backwards = SampleProgram();
  std::swap(backwards.writes[0], backwards.writes[6]);
  ym2413::WriteSequence late = SampleProgram();
  late.writes.push_back({6 * 735, {0x30, 0x0F}});
  ym2413::WriteSequence partFrame = SampleProgram();
  partFrame.samples += 100;
  for (const ym2413::WriteSequence& bad : {backwards, late, partFrame}) {
    EXPECT_THROW(formats::BuildVgm(bad, std::nullopt), std::invalid_argument);
    std::size_t pieces = 0;
    EXPECT_THROW(formats::WriteVgm(bad, std::nullopt, [&](std::span<const std::uint8_t>) { ++pieces; }),
                 std::invalid_argument);
    EXPECT_EQ(pieces, 0u);
  }
}

TEST(Utf8ToUtf16, InvalidBytesBecomeReplacementCharacters) {
  EXPECT_EQ(formats::Utf8ToUtf16("a\xFF" "b"), u"a\uFFFDb");
  EXPECT_EQ(formats::Utf8ToUtf16("\xE3\x81"), u"\uFFFD\uFFFD");
  EXPECT_EQ(formats::Utf8ToUtf16("\xC3\xA9"), u"\u00E9");
}

}  // namespace
