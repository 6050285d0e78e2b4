// WAV validation: the chunk walk and the order in which the format rules
// decide the message, on small files built byte by byte.
#include "matcher/wavcheck.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using Bytes = std::vector<std::uint8_t>;

const std::string kCannotHandle = "このファイルは扱えません";
const std::string kBadDataLength = "データ長が正しくありません";
const std::string kNot44100 = "44100Hzではありません";
const std::string kNotMono16 = "モノラル 16bitではありません";

void PutU16(Bytes& b, std::uint16_t v) {
  b.push_back(static_cast<std::uint8_t>(v));
  b.push_back(static_cast<std::uint8_t>(v >> 8));
}
void PutU32(Bytes& b, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
void PutId(Bytes& b, const char* id) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(id[i]));
}

// A chunk whose header declares `declared` bytes and whose body holds `body`
// bytes (different when a test wants a cut or lying file), plus a pad byte
// when asked.
Bytes Chunk(const char* id, std::uint32_t declared, std::size_t body, bool pad = false) {
  Bytes b;
  PutId(b, id);
  PutU32(b, declared);
  for (std::size_t i = 0; i < body; ++i) b.push_back(static_cast<std::uint8_t>(0x40 + i % 50));
  if (pad) b.push_back(0);
  return b;
}
Bytes Chunk(const char* id, std::uint32_t size) { return Chunk(id, size, size, size % 2 == 1); }

Bytes Fmt(std::uint16_t tag, std::uint16_t channels, std::uint32_t rate, std::uint16_t bits,
          std::uint32_t size = 16) {
  Bytes b;
  PutId(b, "fmt ");
  PutU32(b, size);
  PutU16(b, tag);
  PutU16(b, channels);
  PutU32(b, rate);
  PutU32(b, rate * channels * bits / 8);
  PutU16(b, static_cast<std::uint16_t>(channels * bits / 8));
  PutU16(b, bits);
  while (b.size() < 8 + size) b.push_back(0);  // e.g. an extensible format's extra
  return b;
}
Bytes Mono16() { return Fmt(1, 1, 44100, 16); }

// "RIFF" size "WAVE" followed by the given chunks.
Bytes Riff(const std::vector<Bytes>& chunks) {
  Bytes b;
  PutId(b, "RIFF");
  PutU32(b, 0);
  PutId(b, "WAVE");
  for (const Bytes& c : chunks) b.insert(b.end(), c.begin(), c.end());
  const std::uint32_t riffSize = static_cast<std::uint32_t>(b.size() - 8);
  std::memcpy(b.data() + 4, &riffSize, 4);
  return b;
}

struct Outcome {
  std::string message;
  matcher::WavData data;
};

// Validates the file as the converter loads it: its bytes and a 4096-byte
// zero tail, in a buffer of exactly that size so that AddressSanitizer sees
// any read beyond.
Outcome Validate(const Bytes& file) {
  Bytes loaded(file);
  loaded.resize(file.size() + 4096, 0);
  loaded.shrink_to_fit();
  Outcome o;
  o.data.firstSample = -1;
  o.message = matcher::ValidateWav(loaded.data(), static_cast<std::int32_t>(file.size()), &o.data);
  return o;
}

struct WavCase {
  const char* name;
  Bytes file;
  std::string message;
  std::int64_t firstSample = 0;  // checked on success
  std::uint32_t dataBytes = 0;
};

// The data chunk placed so that its header starts at byte `at`, after the
// format chunk and a filler chunk.
Bytes DataAt(std::size_t at) {
  const std::size_t filler = at - 12 - 24 - 8;
  return Riff({Mono16(), Chunk("JUNK", static_cast<std::uint32_t>(filler)), Chunk("data", 100)});
}

std::vector<WavCase> Cases() {
  std::vector<WavCase> c;
  c.push_back({"canonical", Riff({Mono16(), Chunk("data", 1000)}), "", 44, 1000});
  c.push_back({"list between fmt and data",
               Riff({Mono16(), Chunk("LIST", 26), Chunk("data", 200)}), "", 44 + 34, 200});
  c.push_back({"fact between fmt and data",
               Riff({Mono16(), Chunk("fact", 4), Chunk("data", 200)}), "", 44 + 12, 200});
  c.push_back({"chunk before fmt", Riff({Chunk("JUNK", 28), Mono16(), Chunk("data", 10)}), "",
               44 + 36, 10});
  c.push_back({"fmt of 18 bytes", Riff({Fmt(1, 1, 44100, 16, 18), Chunk("data", 10)}), "",
               46, 10});
  c.push_back({"data header at 1016, the last place searched", DataAt(1016), "", 1024, 100});
  c.push_back({"data header at 1024", DataAt(1024), kCannotHandle});
  c.push_back({"data header beyond 1024", DataAt(1100), kCannotHandle});
  c.push_back({"float", Riff({Fmt(3, 1, 44100, 32), Chunk("data", 100)}), kCannotHandle});
  c.push_back({"extensible", Riff({Fmt(0xFFFE, 1, 44100, 16, 40), Chunk("data", 100)}),
               kCannotHandle});
  c.push_back({"24-bit", Riff({Fmt(1, 1, 44100, 24), Chunk("data", 99)}), kCannotHandle});
  c.push_back({"3 channels", Riff({Fmt(1, 3, 44100, 16), Chunk("data", 96)}), kCannotHandle});
  c.push_back({"0 channels", Riff({Fmt(1, 0, 44100, 16), Chunk("data", 96)}), kCannotHandle});
  c.push_back({"stereo 16-bit 48000 Hz: the rate is tested first",
               Riff({Fmt(1, 2, 48000, 16), Chunk("data", 100)}), kNot44100});
  c.push_back({"mono 16-bit 22050 Hz", Riff({Fmt(1, 1, 22050, 16), Chunk("data", 100)}),
               kNot44100});
  c.push_back({"stereo 16-bit 44100 Hz", Riff({Fmt(1, 2, 44100, 16), Chunk("data", 100)}),
               kNotMono16});
  c.push_back({"mono 8-bit 44100 Hz", Riff({Fmt(1, 1, 44100, 8), Chunk("data", 100)}),
               kNotMono16});
  c.push_back({"stereo 8-bit 44100 Hz", Riff({Fmt(1, 2, 44100, 8), Chunk("data", 100)}),
               kNotMono16});
  c.push_back({"cut short inside the data",
               Riff({Mono16(), Chunk("data", 1000, 999)}), kBadDataLength});
  c.push_back({"cut short, stereo 48000 Hz: the length is tested first",
               Riff({Fmt(1, 2, 48000, 16), Chunk("data", 1000, 10)}), kBadDataLength});
  {
    // The file ends inside the data chunk's header: fewer than 0 bytes follow.
    Bytes cut = Riff({Mono16(), Chunk("data", 0, 0)});
    cut.resize(cut.size() - 2);
    c.push_back({"cut inside the data header", cut, kBadDataLength});
  }
  c.push_back({"list after the data is not taken for samples",
               Riff({Mono16(), Chunk("data", 100), Chunk("LIST", 60)}), "", 44, 100});
  c.push_back({"data of 0 bytes ending the file", Riff({Mono16(), Chunk("data", 0)}), "", 44, 0});
  c.push_back({"data of 1001 bytes", Riff({Mono16(), Chunk("data", 1001, 1001)}), "", 44, 1001});
  c.push_back({"odd chunk and its pad byte are stepped over",
               Riff({Mono16(), Chunk("LIST", 5), Chunk("data", 10)}), "", 44 + 14, 10});
  c.push_back({"odd chunk without its pad byte",
               Riff({Mono16(), Chunk("LIST", 5, 5), Chunk("data", 10)}), kCannotHandle});
  c.push_back({"data before fmt is not found",
               Riff({Chunk("data", 10), Mono16()}), kCannotHandle});
  c.push_back({"no fmt", Riff({Chunk("data", 100)}), kCannotHandle});
  c.push_back({"no data", Riff({Mono16(), Chunk("LIST", 100)}), kCannotHandle});
  c.push_back({"chunk size that would wrap round",
               Riff({Mono16(), Chunk("LIST", 0xFFFFFFFFu, 8), Chunk("data", 10)}), kCannotHandle});
  {
    Bytes noWave = Riff({Mono16(), Chunk("data", 100)});
    std::memcpy(noWave.data() + 8, "WAVF", 4);
    c.push_back({"no WAVE", noWave, kCannotHandle});
    // "WAVE" is looked for at every byte, odd positions included, and the
    // RIFF header itself is not read.
    Bytes shifted{'x', 'x', 'x', 'x', 'x'};
    PutId(shifted, "WAVE");
    const Bytes fmt = Mono16(), data = Chunk("data", 20);
    shifted.insert(shifted.end(), fmt.begin(), fmt.end());
    shifted.insert(shifted.end(), data.begin(), data.end());
    c.push_back({"WAVE at an odd position", shifted, "", 5 + 4 + 24 + 8, 20});
  }
  {
    Bytes tiny = Riff({});
    tiny.resize(15, 0);
    c.push_back({"15 bytes", tiny, kCannotHandle});
    Bytes sixteen = Riff({});
    PutId(sixteen, "fmt ");
    c.push_back({"16 bytes ending in a bare fmt id", sixteen, kCannotHandle});
    c.push_back({"empty", Bytes{}, kCannotHandle});
  }
  return c;
}

TEST(ValidateWav, MessagesAndSamplePositionForEachLayout) {
  for (const WavCase& c : Cases()) {
    const Outcome o = Validate(c.file);
    EXPECT_EQ(o.message, c.message) << c.name;
    if (c.message.empty() && o.message.empty()) {
      EXPECT_EQ(o.data.firstSample, c.firstSample) << c.name;
      EXPECT_EQ(o.data.dataBytes, c.dataBytes) << c.name;
      EXPECT_EQ(o.data.blockSize, 2) << c.name;
    } else {
      EXPECT_EQ(o.data.firstSample, -1) << c.name << ": a refusal fills nothing";
    }
  }
}

// The checks need only the head of a file: given its first kWavHeadBytes
// bytes, with anything after them, every layout gets the whole file's
// outcome; so does each one made long (samples well past the head).
TEST(ValidateWav, TheHeadOfTheFileDecidesAsTheWholeFileDoes) {
  std::vector<WavCase> cases = Cases();
  {
    cases.push_back({"long canonical", Riff({Mono16(), Chunk("data", 200000)}), ""});
    cases.push_back({"long, cut short", Riff({Mono16(), Chunk("data", 300000, 200000)}), "データ長が正しくありません"});
    Bytes padded = Riff({Mono16(), Chunk("LIST", 940), Chunk("data", 5000)});
    cases.push_back({"data header just before the window's end", padded, ""});
  }
  for (const WavCase& c : cases) {
    const Outcome whole = Validate(c.file);
    const std::size_t kept = std::min<std::size_t>(c.file.size(), matcher::kWavHeadBytes);
    Bytes head(c.file.begin(), c.file.begin() + static_cast<std::ptrdiff_t>(kept));
    // Past a short file its zero tail; past the head of a long one, bytes
    // that are not the file's, which the checks must not read.
    head.resize(kept + 4096, c.file.size() > kept ? 0xEE : 0);
    Outcome o;
    o.data.firstSample = -1;
    o.message = matcher::ValidateWav(head.data(), static_cast<std::int32_t>(c.file.size()), &o.data);
    EXPECT_EQ(o.message, whole.message) << c.name;
    EXPECT_EQ(o.data.firstSample, whole.data.firstSample) << c.name;
    EXPECT_EQ(o.data.dataBytes, whole.data.dataBytes) << c.name;
  }
}

TEST(FindChunk, LeavesThePositionAtTheChunkOrAtTheLimit) {
  const Bytes file = Riff({Mono16(), Chunk("LIST", 3), Chunk("data", 10)});
  Bytes loaded(file);
  loaded.resize(file.size() + 4096, 0);
  const std::int64_t limit = static_cast<std::int64_t>(file.size());

  std::int64_t pos = 12;
  ASSERT_TRUE(matcher::FindChunk(loaded.data(), pos, limit, "data"));
  EXPECT_EQ(pos, 12 + 24 + 12);  // fmt, then LIST: 8 + 3 + 1 pad

  pos = 12;
  ASSERT_TRUE(matcher::FindChunk(loaded.data(), pos, limit, "fmt "));
  EXPECT_EQ(pos, 12);

  pos = 12;
  EXPECT_FALSE(matcher::FindChunk(loaded.data(), pos, limit, "cue "));
  EXPECT_GE(pos, limit);

  // A limit that falls inside the walk stops it before the chunk.
  pos = 12;
  EXPECT_FALSE(matcher::FindChunk(loaded.data(), pos, 12 + 24 + 12, "data"));
  EXPECT_EQ(pos, 12 + 24 + 12);
}

}  // namespace
