// Small generated inputs for the runs' tests, and the results the core
// functions give for them.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "matcher/convertrun.h"
#include "matcher/framespectra.h"
#include "matcher/prepare.h"
#include "matcher/search.h"
#include "shell/wholefile_testing.h"
#include "tonetable/layout.h"
#include "tonetable/tonespectra.h"

namespace runs_test {

using Bytes = std::vector<std::uint8_t>;
namespace fs = std::filesystem;

// A fresh empty folder under the system's temporary folder.
inline fs::path MakeTempDir(const std::string& name) {
  const fs::path dir =
      fs::temp_directory_path() / ("yv_" + name + "_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

inline void WriteBytes(const fs::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline Bytes ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void Put16(Bytes& b, std::size_t at, std::uint16_t v) {
  b[at] = static_cast<std::uint8_t>(v);
  b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
inline void Put32(Bytes& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// A canonical 44-byte-header PCM WAV around the given 16-bit samples.
inline Bytes CanonicalWav(const std::vector<std::int16_t>& samples, int channels = 1,
                          std::uint32_t rate = 44100) {
  const std::uint32_t dataBytes = static_cast<std::uint32_t>(samples.size() * 2);
  Bytes b(44 + dataBytes);
  std::memcpy(&b[0], "RIFF", 4);
  Put32(b, 4, 36 + dataBytes);
  std::memcpy(&b[8], "WAVEfmt ", 8);
  Put32(b, 16, 16);
  Put16(b, 20, 1);
  Put16(b, 22, static_cast<std::uint16_t>(channels));
  Put32(b, 24, rate);
  Put32(b, 28, rate * 2 * static_cast<std::uint32_t>(channels));
  Put16(b, 32, static_cast<std::uint16_t>(2 * channels));
  Put16(b, 34, 16);
  std::memcpy(&b[36], "data", 4);
  Put32(b, 40, dataBytes);
  std::memcpy(&b[44], samples.data(), dataBytes);
  return b;
}

// A voiced-looking signal: a few harmonics of a slowly moving pitch and noise.
inline std::vector<std::int16_t> TestSignal(std::size_t count, std::uint32_t seed) {
  std::mt19937 rng(seed);
  std::normal_distribution<double> noise(0.0, 300.0);
  std::vector<std::int16_t> s(count);
  double phase = 0.0;
  for (std::size_t i = 0; i < count; ++i) {
    const double f0 = 150.0 + 50.0 * std::sin(static_cast<double>(i) / 20000.0);
    phase += 6.283185307179586 * f0 / 44100.0;
    double v = 0.0;
    for (int h = 1; h <= 6; ++h) v += 4000.0 / h * std::sin(h * phase);
    v += noise(rng);
    s[i] = static_cast<std::int16_t>(std::lround(std::fmax(-32768.0, std::fmin(32767.0, v))));
  }
  return s;
}

// A pitch track: one 66-byte record per value, the pitch at byte 2.
inline Bytes PitchTrack(const std::vector<std::uint16_t>& pitches) {
  Bytes b(pitches.size() * matcher::kPitchRecordBytes, 0xA5);
  for (std::size_t n = 0; n < pitches.size(); ++n) {
    Put16(b, n * matcher::kPitchRecordBytes + 2, pitches[n]);
  }
  return b;
}

// A full-size tone table in which only every candidateEvery-th entry can be
// matched (the rest carry the odd flag, which the search skips), so that a
// frame's search stays quick. candidateEvery = 0: every entry is flagged.
inline Bytes SyntheticTable(std::uint32_t seed, int candidateEvery) {
  Bytes b(static_cast<std::size_t>(tonetable::kTableBytes), 0);
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> bin(0, 4000);
  for (int e = 0; e < tonetable::kEntryCount; ++e) {
    const std::size_t at = static_cast<std::size_t>(e) * tonetable::kEntryBytes;
    if (candidateEvery > 0 && e % candidateEvery == 7) {
      for (int k = 0; k < tonetable::kBinCount; k += 2) {
        Put16(b, at + 2 * k, static_cast<std::uint16_t>(bin(rng) / (1 + k / 16)));
      }
      Put16(b, at + 2 * 3, 5);  // a little odd energy, under the flag's limit
    } else {
      Put16(b, at + 2 * 1, static_cast<std::uint16_t>(1 + e % 7));  // odd bins only
    }
  }
  return b;
}

// What the run must write for these inputs, from the core functions: the
// plain frame spectra (not the run's cached analyzer) and the search over
// the prepared table.
inline Bytes ExpectedResultFile(const Bytes& table, const Bytes& track,
                                const std::vector<std::int16_t>& samples) {
  std::vector<std::uint16_t> entries(table.size() / 2);
  std::memcpy(entries.data(), table.data(), table.size());
  std::vector<std::int32_t> odd(tonetable::kEntryCount), total(tonetable::kEntryCount);
  matcher::PrepareToneTable(entries.data(), tonetable::kEntryCount, odd.data(), total.data());
  const matcher::Searcher searcher(entries.data(), odd.data(), total.data(),
                                   tonetable::kEntryCount);
  const std::size_t frames = samples.size() / matcher::kFrameSamples;
  Bytes out(frames * sizeof(matcher::ResultRecord));
  for (std::size_t n = 0; n < frames; ++n) {
    const auto* frame = reinterpret_cast<const std::uint8_t*>(samples.data() + n * 735);
    const std::uint16_t pitch =
        matcher::PitchOfFrame(track.data(), track.size(), static_cast<std::int64_t>(n));
    const matcher::Match m = searcher.FindBestMatch(matcher::ComputeFrameSpectra(frame, pitch));
    const matcher::ResultRecord r{m.entry / 16, m.pitch, matcher::GainLadder()[m.gainIndex],
                                  m.entry % 16};
    std::memcpy(&out[n * sizeof r], &r, sizeof r);
  }
  return out;
}

// A tone recording of exactly `bytes` bytes (at least the used part): a
// header of noise, the listed tones filled with noise, every other tone silent.
inline Bytes Recording(std::int64_t bytes, const std::vector<int>& loudTones, std::uint32_t seed) {
  Bytes b(static_cast<std::size_t>(bytes), 0);
  std::mt19937 rng(seed);
  for (int i = 0; i < tonetable::kRecordingHeaderBytes; ++i) b[i] = static_cast<std::uint8_t>(rng());
  std::uniform_int_distribution<int> sample(-12000, 12000);
  for (int h : loudTones) {
    for (int i = 0; i < tonetable::kSamplesPerTone; ++i) {
      const std::int64_t at = tonetable::ToneOffset(h) + 2 * i;
      if (at + 2 > bytes) break;
      Put16(b, static_cast<std::size_t>(at), static_cast<std::uint16_t>(sample(rng)));
    }
  }
  return b;
}

// The whole table that a build of this recording must give: the listed loud
// tones' entries as ComputeToneSpectra makes them, every other entry zero.
inline std::vector<std::uint16_t> ExpectedTable(const Bytes& recording, const std::vector<int>& loudTones) {
  std::vector<std::uint16_t> table(tonetable::kTableElements, 0);
  for (int h : loudTones) {
    std::int16_t samples[tonetable::kSamplesPerTone] = {};
    const std::int64_t at = tonetable::ToneOffset(h);
    const std::int64_t have = std::min<std::int64_t>(tonetable::kToneBytes,
                                                     static_cast<std::int64_t>(recording.size()) - at);
    std::memcpy(samples, recording.data() + at, static_cast<std::size_t>(have));
    tonetable::ComputeToneSpectra(samples, table.data() + std::int64_t{h} * tonetable::kVariantCount *
                                                               tonetable::kBinCount);
  }
  return table;
}

// While alive, cuts the file at `path` to 10 bytes once the loader has taken
// its length (that file only), so that its load meets a read error.
class ShrinkWhileLoading {
 public:
  explicit ShrinkWhileLoading(std::string path) {
    Path() = std::move(path);
    shell::testing::SetAfterSizingHook(&Hook);
  }
  ~ShrinkWhileLoading() {
    shell::testing::SetAfterSizingHook(nullptr);
    Path().clear();
  }
  ShrinkWhileLoading(const ShrinkWhileLoading&) = delete;
  ShrinkWhileLoading& operator=(const ShrinkWhileLoading&) = delete;

 private:
  static std::string& Path() {
    static std::string path;
    return path;
  }
  static void Hook(int fd) {
    struct stat loading {}, target {};
    if (fstat(fd, &loading) != 0 || stat(Path().c_str(), &target) != 0) return;
    if (loading.st_ino == target.st_ino && loading.st_dev == target.st_dev) {
      (void)truncate(Path().c_str(), 10);
    }
  }
};

}  // namespace runs_test
