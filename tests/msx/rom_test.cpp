// The cartridge's stream and layout: the bytes the replayer reads, decoded
// here by a plain reading of the format, against the VGM's writes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "msx/rom.h"
#include "msx/stream.h"
#include "ym2413/registers.h"
#include "ym2413/timedwrites.h"

namespace {

using ym2413::TimedWrite;

// The sample of the interrupt that starts frame `frame`.
std::uint64_t SampleOfFrame(double frame) {
  return static_cast<std::uint64_t>(std::llround(frame * 44100.0 / msx::kFrameRate));
}

struct Decoded {
  std::vector<std::size_t> frameOf;  // per write, the frame that sends it
  std::vector<ym2413::RegisterWrite> writes;
  std::size_t endFrame = 0;
  bool ended = false;
};

Decoded Decode(const std::vector<std::uint8_t>& bytes) {
  Decoded d;
  std::size_t frame = 0, i = 0;
  while (i < bytes.size()) {
    const std::uint8_t b = bytes[i++];
    if (b == 0) {
      d.ended = true;
      d.endFrame = frame;
      EXPECT_EQ(i, bytes.size()) << "bytes after the end";
      break;
    }
    if (b & 0x80) {
      frame += (b & 0x7F) + 1;
      continue;
    }
    for (int k = 0; k < b; ++k, i += 2) {
      d.writes.push_back({bytes.at(i), bytes.at(i + 1)});
      d.frameOf.push_back(frame);
    }
    ++frame;
  }
  return d;
}

TEST(Stream, BytesOfSmallCases) {
  struct Case {
    const char* name;
    std::vector<TimedWrite> writes;
    std::uint64_t end;
    std::vector<std::uint8_t> bytes;
  };
  const std::vector<Case> cases = {
      {"nothing", {}, 0, {0x00}},
      {"frames and gaps",
       {{SampleOfFrame(0), 0x30, 0x01}, {SampleOfFrame(0.2), 0x10, 0x80}, {SampleOfFrame(3), 0x20, 0x12}},
       SampleOfFrame(5),
       {0x02, 0x30, 0x01, 0x10, 0x80, 0x81, 0x01, 0x20, 0x12, 0x80, 0x00}},
      {"the first write is frame 0",
       {{1000, 0x30, 0x01}, {1000 + SampleOfFrame(1), 0x30, 0x02}}, 0,
       {0x01, 0x30, 0x01, 0x01, 0x30, 0x02, 0x00}},
      {"a long pause: runs of 128 frames",
       {{0, 0x30, 0x01}, {SampleOfFrame(201), 0x30, 0x02}}, 0,
       {0x01, 0x30, 0x01, 0xFF, 0x80 + 71, 0x01, 0x30, 0x02, 0x00}},
      {"rounds to the nearest frame",
       {{0, 0x30, 0x01}, {SampleOfFrame(1.49), 0x30, 0x02}, {SampleOfFrame(2.51), 0x30, 0x03}}, 0,
       {0x01, 0x30, 0x01, 0x01, 0x30, 0x02, 0x80, 0x01, 0x30, 0x03, 0x00}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(msx::EncodeStream(c.writes, c.end).bytes, c.bytes) << c.name;
  }
}

// More than 127 writes at one instant: the rest at the head of the next
// frame, before that frame's own; none lost, the order kept.
TEST(Stream, CarriesAFramesExcessToTheNext) {
  std::vector<TimedWrite> writes;
  for (int i = 0; i < 300; ++i) writes.push_back({0, static_cast<std::uint8_t>(i % 64), static_cast<std::uint8_t>(i)});
  writes.push_back({SampleOfFrame(1), 0x30, 0xEE});
  const msx::Stream s = msx::EncodeStream(writes, 0);
  const Decoded d = Decode(s.bytes);
  ASSERT_EQ(d.writes.size(), writes.size());
  for (std::size_t i = 0; i < writes.size(); ++i) {
    EXPECT_EQ(d.writes[i].address, writes[i].write.address);
    EXPECT_EQ(d.writes[i].data, writes[i].write.data);
  }
  EXPECT_EQ(d.frameOf[126], 0u);
  EXPECT_EQ(d.frameOf[127], 1u);
  EXPECT_EQ(d.frameOf[254], 2u);
  EXPECT_EQ(d.frameOf[300], 2u);  // frame 1's own write waits behind the excess
  EXPECT_EQ(s.delayed, 300u - 127u + 1u);
}

// Random writes over a minute: every write in order, in the frame nearest
// its time (the 59.92 Hz frames do not drift from the VGM's clock).
TEST(Stream, EveryWriteInOrderInItsNearestFrame) {
  std::mt19937 random(7);
  std::vector<TimedWrite> writes;
  std::uint64_t sample = 0;
  for (int i = 0; i < 20000; ++i) {
    sample += random() % 300;
    writes.push_back({sample, static_cast<std::uint8_t>(random() % 64), static_cast<std::uint8_t>(random())});
  }
  const msx::Stream s = msx::EncodeStream(writes, sample + 44100);
  const Decoded d = Decode(s.bytes);
  ASSERT_TRUE(d.ended);
  ASSERT_EQ(d.writes.size(), writes.size());
  for (std::size_t i = 0; i < writes.size(); ++i) {
    ASSERT_EQ(d.writes[i].address, writes[i].write.address) << i;
    ASSERT_EQ(d.writes[i].data, writes[i].write.data) << i;
    const double ideal =
        static_cast<double>(writes[i].sample - writes[0].sample) / 44100.0 * msx::kFrameRate;
    ASSERT_LE(std::abs(static_cast<double>(d.frameOf[i]) - ideal), 0.5 + 1e-9) << i;
  }
  EXPECT_EQ(s.delayed, 0u);
  EXPECT_EQ(d.endFrame, msx::FrameOf(sample + 44100, writes[0].sample));
}

formats::VgmSong SongOfFrames(std::size_t frames, int writesPerFrame) {
  formats::VgmSong song;
  song.ym2413Clock = 3579545;
  for (std::size_t f = 0; f < frames; ++f) {
    for (int k = 0; k < writesPerFrame; ++k) {
      song.writes.push_back({SampleOfFrame(static_cast<double>(f)), static_cast<std::uint8_t>(0x10 + k % 9),
                             static_cast<std::uint8_t>(f + k)});
    }
  }
  song.totalSamples = SampleOfFrame(static_cast<double>(frames));
  return song;
}

TEST(Rom, LayoutByLength) {
  struct Case {
    std::size_t frames;
    int writesPerFrame;
    msx::RomType type;
    std::size_t bytes;
  };
  const Case cases[] = {
      {60 * 5, 5, msx::RomType::kPlain, 16384},      // 5 s, 3.3 KB of stream
      {60 * 30, 5, msx::RomType::kAscii8, 32768},    // 30 s, 20 KB
      {60 * 60, 10, msx::RomType::kAscii8, 131072},  // a minute, 76 KB
  };
  for (const Case& c : cases) {
    const msx::Rom rom = msx::BuildRom(SongOfFrames(c.frames, c.writesPerFrame));
    ASSERT_EQ(rom.type, c.type) << c.frames;
    ASSERT_EQ(rom.bytes.size(), c.bytes) << c.frames;
    EXPECT_EQ(rom.bytes[0], 'A');
    EXPECT_EQ(rom.bytes[1], 'B');
    const unsigned init = rom.bytes[2] | rom.bytes[3] << 8;
    EXPECT_GE(init, 0x4010u);
    EXPECT_LT(init, 0x6000u);
    const unsigned stream = rom.bytes[0x14] | rom.bytes[0x15] << 8;
    const std::size_t at = c.type == msx::RomType::kPlain ? stream - 0x4000 : 0x2000;
    // The parameter block: first bank at 0x6000 and the mapper flag.
    const bool plain = c.type == msx::RomType::kPlain;
    EXPECT_EQ(rom.bytes[0x16], plain ? 0 : 1);
    EXPECT_EQ(rom.bytes[0x17], plain ? 0 : 1);
    if (c.type == msx::RomType::kAscii8) {
      EXPECT_EQ(stream, 0x6000u);
    }
    // The stream where the replayer looks, whole.
    const std::vector<std::uint8_t> expected =
        msx::EncodeStream(SongOfFrames(c.frames, c.writesPerFrame).writes,
                          SongOfFrames(c.frames, c.writesPerFrame).totalSamples).bytes;
    ASSERT_LE(at + expected.size(), rom.bytes.size());
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), rom.bytes.begin() + static_cast<std::ptrdiff_t>(at)));
    // Nothing in the header area where slot scans look for a chip's signature.
    EXPECT_NE(std::string(rom.bytes.begin() + 0x1C, rom.bytes.begin() + 0x20), "OPLL");
  }
  EXPECT_STREQ(msx::RomTypeName(msx::RomType::kPlain), "Normal");
  EXPECT_STREQ(msx::RomTypeName(msx::RomType::kAscii8), "ASCII8");
}

TEST(Rom, RefusesWhatItCannotCarry) {
  // 2 MB holds about 25 minutes at 5 writes a frame; 30 minutes is refused.
  EXPECT_THROW(msx::BuildRom(SongOfFrames(60 * 60 * 30, 10)), msx::RomError);
  formats::VgmSong other = SongOfFrames(10, 1);
  other.ym2413Clock = 4000000;
  EXPECT_THROW(msx::BuildRom(other), msx::RomError);
  other.ym2413Clock = 3579545 + 3000;  // within 0.1%: the same pitch to the ear
  EXPECT_NO_THROW(msx::BuildRom(other));
}

}  // namespace
