// The VGM reader: what it takes from a good file, and a clear refusal, naming
// the reason (and the chip or offset), for every kind of bad file.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "formats/vgmreader.h"

namespace {

// A VGM file built field by field: a 0x80-byte header (version 1.51, YM2413
// at 3579545 Hz, data at 0x80), the commands, then the end command.
struct VgmBuilder {
  std::vector<std::uint8_t> bytes = std::vector<std::uint8_t>(0x80, 0);
  std::uint32_t version = 0x151;
  bool finish = true;  // append 0x66 and fill in the EOF offset

  VgmBuilder() {
    bytes[0] = 'V', bytes[1] = 'g', bytes[2] = 'm', bytes[3] = ' ';
    Put(0x10, 3579545);
    Put(0x34, 0x80 - 0x34);
  }
  void Put(std::size_t at, std::uint32_t v) {
    if (bytes.size() < at + 4) bytes.resize(at + 4, 0);
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
  }
  VgmBuilder& Commands(std::initializer_list<int> c) {
    for (int b : c) bytes.push_back(static_cast<std::uint8_t>(b));
    return *this;
  }
  std::vector<std::uint8_t> Build() const {
    VgmBuilder copy = *this;
    if (finish) copy.bytes.push_back(0x66);
    copy.Put(0x08, version);
    copy.Put(0x04, static_cast<std::uint32_t>(copy.bytes.size() - 4));
    return copy.bytes;
  }
};

TEST(VgmReader, ReadsWritesWaitsAndTheLoop) {
  VgmBuilder b;
  b.Commands({0x51, 0x30, 0x10, 0x51, 0x10, 0x22, 0x61, 0x10, 0x00, 0x51, 0x20, 0x19,  // wait 16
              0x62, 0x63, 0x70, 0x7F,                                                  // 735+882+1+16
              0x51, 0x20, 0x09, 0x62});
  // The loop starts at the key-off write (offset 0x80 + 16).
  b.Put(0x1C, 0x80 + 16 - 0x1C);
  const auto song = formats::ReadVgm(b.Build());
  EXPECT_EQ(song.ym2413Clock, 3579545u);
  EXPECT_EQ(song.version, 0x151u);
  ASSERT_EQ(song.writes.size(), 4u);
  EXPECT_EQ(song.writes[0].sample, 0u);
  EXPECT_EQ(song.writes[1].write.address, 0x10);
  EXPECT_EQ(song.writes[1].write.data, 0x22);
  EXPECT_EQ(song.writes[2].sample, 16u);
  EXPECT_EQ(song.writes[3].sample, 16u + 735 + 882 + 1 + 16);
  EXPECT_EQ(song.totalSamples, song.writes[3].sample + 735);
  ASSERT_TRUE(song.hasLoop);
  EXPECT_EQ(song.loopWrite, 3u);
  EXPECT_EQ(song.loopSample, song.writes[3].sample);

  for (unsigned loops : {0u, 1u, 3u}) {
    const auto p = formats::Unroll(song, loops);
    EXPECT_EQ(p.samples, song.totalSamples + loops * 735u) << loops;
    ASSERT_EQ(p.writes.size(), 4u + loops) << loops;
    if (loops > 0) {
      EXPECT_EQ(p.writes.back().sample, song.writes[3].sample + loops * 735u);
    }
  }
}

// Older layouts: before 1.50 the data starts at 0x40, and fields a version
// does not define (or that lie in the data) are not read as clocks.
TEST(VgmReader, OlderVersionsAndShortHeaders) {
  VgmBuilder old;
  old.version = 0x101;
  old.bytes.resize(0x40);
  old.Put(0x34, 0);
  old.Commands({0x51, 0x30, 0x10, 0x62});
  const auto song = formats::ReadVgm(old.Build());
  EXPECT_EQ(song.writes.size(), 1u);
  EXPECT_EQ(song.totalSamples, 735u);

  // Version 1.51 with its data at 0x40: the commands overlap where the other
  // chips' clocks would be and must not be taken for them.
  VgmBuilder shortHeader;
  shortHeader.bytes.resize(0x40);
  shortHeader.Put(0x34, 0x40 - 0x34);
  shortHeader.Commands({0x51, 0x30, 0x10, 0x51, 0x31, 0x10, 0x62});
  EXPECT_EQ(formats::ReadVgm(shortHeader.Build()).writes.size(), 2u);

  // A version 1.01 file whose (undefined) YM2612 field holds garbage.
  VgmBuilder garbage;
  garbage.version = 0x101;
  garbage.Put(0x2C, 7670453);
  garbage.Put(0x34, 0);
  garbage.bytes.resize(0x40);
  garbage.Commands({0x62});
  EXPECT_EQ(formats::ReadVgm(garbage.Build()).totalSamples, 735u);
}

struct Refusal {
  const char* name;
  std::vector<std::uint8_t> file;
  std::vector<std::string> mentions;  // all must appear in the message
};

std::vector<Refusal> Refusals() {
  std::vector<Refusal> r;
  {
    VgmBuilder b;
    auto f = b.Build();
    f[0] = 'X';
    r.push_back({"wrong magic", f, {"not a VGM file"}});
  }
  {
    VgmBuilder b;
    auto f = b.Build();
    f.resize(0x30);
    r.push_back({"header cut short", f, {"truncated", "48 bytes"}});
  }
  {
    VgmBuilder b;
    b.Commands({0x62, 0x62});
    auto f = b.Build();
    f.resize(f.size() - 2);
    r.push_back({"EOF offset past the end", f, {"truncated"}});
  }
  {
    VgmBuilder b;
    b.finish = false;
    b.Commands({0x51, 0x30, 0x10, 0x62});
    r.push_back({"no end command", b.Build(), {"truncated", "0x66"}});
  }
  {
    VgmBuilder b;
    b.finish = false;
    b.Commands({0x62, 0x51, 0x30});
    r.push_back({"operands cut", b.Build(), {"truncated", "0x51", "0x0081"}});
  }
  {
    VgmBuilder b;
    b.Put(0x0C, 3579545);
    r.push_back({"SN76489 clock", b.Build(), {"SN76489", "0x0C"}});
  }
  {
    VgmBuilder b;
    b.Put(0x2C, 7670453);
    r.push_back({"YM2612 clock", b.Build(), {"YM2612"}});
  }
  {
    VgmBuilder b;
    b.Put(0x74, 1789772);
    r.push_back({"AY8910 clock", b.Build(), {"AY8910"}});
  }
  {
    VgmBuilder b;
    b.Commands({0x51, 0x30, 0x10, 0x50, 0x9F});
    r.push_back({"SN76489 command", b.Build(), {"SN76489", "0x50", "offset 0x0083"}});
  }
  {
    VgmBuilder b;
    b.Commands({0x62, 0x52, 0x28, 0xF0});
    r.push_back({"YM2612 command", b.Build(), {"YM2612", "0x52", "offset 0x0081"}});
  }
  {
    VgmBuilder b;
    b.Commands({0xA1, 0x30, 0x10});
    r.push_back({"second YM2413", b.Build(), {"second YM2413", "0xA1"}});
  }
  {
    VgmBuilder b;
    b.Commands({0x67, 0x66, 0x00, 0x00, 0x00, 0x00, 0x00});
    r.push_back({"data block", b.Build(), {"data block", "0x67", "offset 0x0080"}});
  }
  {
    VgmBuilder b;
    b.Commands({0x62, 0x31, 0x00});
    r.push_back({"unknown command", b.Build(), {"unknown command 0x31", "offset 0x0081"}});
  }
  {
    VgmBuilder b;
    b.Commands({0xFF, 0, 0, 0, 0});
    r.push_back({"unknown command 0xFF", b.Build(), {"unknown command 0xFF", "offset 0x0080"}});
  }
  {
    VgmBuilder b;
    b.Put(0x34, 0x1000);
    r.push_back({"data offset outside", b.Build(), {"data offset", "outside"}});
  }
  {
    VgmBuilder b;
    b.Put(0x14, 0x1000);
    r.push_back({"GD3 offset outside", b.Build(), {"GD3 offset", "outside"}});
  }
  {
    VgmBuilder b;
    b.Commands({0x62});
    b.Put(0x1C, 0x2000);
    r.push_back({"loop offset outside", b.Build(), {"loop offset", "outside"}});
  }
  {
    VgmBuilder b;
    b.Commands({0x51, 0x30, 0x10, 0x62});
    b.Put(0x1C, 0x81 - 0x1C);  // inside the first write
    r.push_back({"loop offset inside a command", b.Build(), {"loop offset", "not point at a command"}});
  }
  {
    VgmBuilder b;
    b.Put(0x10, 0);
    r.push_back({"no YM2413", b.Build(), {"no YM2413"}});
  }
  {
    VgmBuilder b;
    b.Put(0x10, 0x80000000u | 3579545u);
    r.push_back({"two YM2413s", b.Build(), {"two YM2413"}});
  }
  {
    VgmBuilder b;
    b.version = 0x172;
    r.push_back({"newer version", b.Build(), {"1.72", "not supported"}});
  }
  {
    VgmBuilder b;
    b.version = 0x099;
    r.push_back({"bad version", b.Build(), {"0.99", "not supported"}});
  }
  r.push_back({"empty file", {}, {"not a VGM file"}});
  return r;
}

TEST(VgmReader, RefusesBadFilesWithAClearReason) {
  for (const Refusal& c : Refusals()) {
    try {
      formats::ReadVgm(c.file);
      ADD_FAILURE() << c.name << ": accepted";
    } catch (const formats::VgmError& e) {
      const std::string message = e.what();
      for (const std::string& m : c.mentions) {
        EXPECT_NE(message.find(m), std::string::npos) << c.name << ": \"" << message << "\" lacks " << m;
      }
    }
  }
}

// Every proper prefix of a good file is refused, never read past its end.
TEST(VgmReader, EveryTruncationIsRefused) {
  VgmBuilder b;
  b.Commands({0x51, 0x30, 0x10, 0x61, 0x10, 0x00, 0x51, 0x20, 0x19, 0x62, 0x70});
  const auto whole = b.Build();
  ASSERT_NO_THROW(formats::ReadVgm(whole));
  for (std::size_t n = 0; n < whole.size(); ++n) {
    const std::vector<std::uint8_t> part(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(n));
    EXPECT_THROW(formats::ReadVgm(part), formats::VgmError) << n << " bytes";
  }
}

}  // namespace
