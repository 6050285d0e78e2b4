// The chip emulation against its literal twin (tests/ym2413/literal): the
// same writes at the same samples give the same output, sample for sample.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "formats/vgmreader.h"
#include "tests/ym2413/literal/literalchip.h"
#include "ym2413/ym2413.h"

namespace {

struct Write {
  std::uint64_t chipSample;
  std::uint8_t address, data;
};

// Renders the writes on a chip, each before its chip sample, to `length`
// samples, in blocks of uneven sizes (a block boundary must not matter).
template <typename ChipType>
std::vector<std::int16_t> Play(const std::vector<Write>& writes, std::uint64_t length) {
  ChipType chip;
  std::vector<std::int16_t> out(length);
  std::uint64_t done = 0;
  std::size_t block = 1;
  auto renderTo = [&](std::uint64_t end) {
    while (done < end) {
      const std::uint64_t n = std::min<std::uint64_t>(end - done, block);
      chip.generate(out.data() + done, n);
      done += n;
      block = block * 7 % 1013 + 1;
    }
  };
  for (const Write& w : writes) {
    renderTo(std::min(w.chipSample, length));
    chip.write(w.address, w.data);
  }
  renderTo(length);
  return out;
}

void ExpectSame(const std::vector<Write>& writes, std::uint64_t length, const std::string& what) {
  const auto fast = Play<ym2413::Chip>(writes, length);
  const auto literal = Play<ym2413::literal::Chip>(writes, length);
  ASSERT_EQ(fast.size(), literal.size());
  for (std::size_t i = 0; i < fast.size(); ++i) {
    ASSERT_EQ(fast[i], literal[i]) << what << ": first difference at chip sample " << i;
  }
}

std::vector<Write> FromVgm(const std::string& path, std::uint64_t* length) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
  const formats::VgmSong song = formats::ReadVgm(bytes);
  const double ratio = song.ym2413Clock / 72.0 / 44100.0;
  std::vector<Write> writes;
  for (const ym2413::TimedWrite& w : song.writes) {
    writes.push_back({static_cast<std::uint64_t>(std::llround(static_cast<double>(w.sample) * ratio)),
                      w.write.address, w.write.data});
  }
  *length = static_cast<std::uint64_t>(std::llround(static_cast<double>(song.totalSamples) * ratio));
  return writes;
}

// Every register case and speech item of the reference data.
TEST(Ym2413Literal, EveryReferenceVgmPlaysTheSame) {
  int files = 0;
  for (const char* folder : {"/cases", "/speech/cases"}) {
    for (const auto& entry : std::filesystem::directory_iterator(std::string(YV_YM2413_REFERENCE) + folder)) {
      if (entry.path().extension() != ".vgm") continue;
      std::uint64_t length = 0;
      const auto writes = FromVgm(entry.path().string(), &length);
      ExpectSame(writes, length, entry.path().filename().string());
      ++files;
    }
  }
  EXPECT_GE(files, 99);
}

// Random writes to every register (the test register and unused addresses
// included), often several at one sample, rhythm mode switched on and off,
// keys and instruments changed mid-note: whatever state the chip reaches.
TEST(Ym2413Literal, RandomWritesPlayTheSame) {
  for (unsigned seed : {1u, 2u, 3u, 4u}) {
    std::mt19937 random(seed);
    std::vector<Write> writes;
    std::uint64_t t = 0;
    static const std::uint8_t kAddresses[] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x0E,
                                              0x0F, 0x10, 0x18, 0x20, 0x28, 0x30, 0x38, 0x39, 0x3F};
    for (int n = 0; n < 3000; ++n) {
      t += random() % 4 == 0 ? 0 : random() % 200;
      std::uint8_t address;
      if (random() % 3 == 0) {
        address = kAddresses[random() % std::size(kAddresses)];
      } else {
        address = static_cast<std::uint8_t>((0x10 * (1 + random() % 3)) + random() % 9);
      }
      writes.push_back({t, address, static_cast<std::uint8_t>(random())});
    }
    ExpectSame(writes, t + 20000, "seed " + std::to_string(seed));
  }
}

}  // namespace
