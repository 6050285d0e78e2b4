#include "benchdata.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#include "shell/safewrite.h"
#include "tonetable/layout.h"
#include "tonetable/tonespectra.h"

namespace benchdata {

namespace {

const std::string kCache = YV_BENCH_CACHE_DIR;

// A few sentences of ordinary English speech, about half a minute.
constexpr char kText[] =
    "The quick brown fox jumps over the lazy dog, and then it runs back home across the field. "
    "Every morning the old man walks to the harbour to watch the boats come in with the night's catch. "
    "Would you like a cup of tea, or perhaps some coffee, before we start the long journey north? "
    "She sells sea shells by the sea shore, but nobody seems to buy them any more. "
    "Seven hundred and forty two people gathered in the square to hear the music play.";

std::vector<std::uint8_t> ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  if (!f) return {};
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(f), {});
}

void WriteFile(const std::string& path, const void* data, std::size_t n) {
  const std::string reason =
      shell::WriteWholeFile(path, std::span(static_cast<const std::uint8_t*>(data), n));
  if (!reason.empty()) {
    std::fprintf(stderr, "cannot write %s: %s\n", path.c_str(), reason.c_str());
    std::exit(1);
  }
}

void Run(const std::string& cmd) {
  std::fprintf(stderr, "setup: %s\n", cmd.c_str());
  if (std::system(cmd.c_str()) != 0) {
    std::fprintf(stderr, "setup failed: %s\n", cmd.c_str());
    std::exit(1);
  }
}

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

std::string g_tableOverride;

std::vector<std::uint16_t> BuildTable() {
  if (!g_tableOverride.empty()) {
    const auto bytes = ReadFile(g_tableOverride);
    if (bytes.size() != static_cast<std::size_t>(tonetable::kTableBytes)) {
      std::fprintf(stderr, "%s is not a tone table (%zu bytes)\n", g_tableOverride.c_str(), bytes.size());
      std::exit(1);
    }
    std::fprintf(stderr, "setup: tone table %s\n", g_tableOverride.c_str());
    std::vector<std::uint16_t> table(tonetable::kTableElements);
    std::memcpy(table.data(), bytes.data(), bytes.size());
    return table;
  }
  // Cached per recorder, so that changing the source rebuilds the table.
  const std::string tablePath = kCache + "/bench_" YV_TONE_RECORDER_NAME "_fm_table2.dat";
  auto bytes = ReadFile(tablePath);
  if (bytes.size() != static_cast<std::size_t>(tonetable::kTableBytes)) {
    const std::string recording = kCache + "/bench_" YV_TONE_RECORDER_NAME "_recording.wav";
    if (ReadFile(recording).size() < static_cast<std::size_t>(tonetable::kRecordingMinBytes)) {
      Run(std::string("'") + YV_TONE_RECORDER + "' '" + recording + "'");
    }
    const auto rec = ReadFile(recording);
    if (rec.size() < static_cast<std::size_t>(tonetable::kRecordingMinBytes)) {
      std::fprintf(stderr, "recording %s too short\n", recording.c_str());
      std::exit(1);
    }
    std::fprintf(stderr, "setup: building the tone table from %s (made by %s) ...\n", recording.c_str(),
                 YV_TONE_RECORDER_NAME);
    const auto t0 = std::chrono::steady_clock::now();
    std::vector<std::uint16_t> table(tonetable::kTableElements);
    std::int16_t samples[tonetable::kSamplesPerTone];
    const std::size_t have = rec.size();
    for (int h = 0; h < tonetable::kToneCount; ++h) {
      // The recording may end inside the last tone's unused samples.
      std::memset(samples, 0, sizeof samples);
      const auto off = static_cast<std::size_t>(tonetable::ToneOffset(h));
      std::memcpy(samples, rec.data() + off, std::min<std::size_t>(sizeof samples, have - off));
      tonetable::ComputeToneSpectra(samples, table.data() + std::size_t{2048} * h);
    }
    std::fprintf(stderr, "setup: table built in %.1f s\n", Seconds(t0));
    WriteFile(tablePath, table.data(), tonetable::kTableBytes);
    return table;
  }
  std::vector<std::uint16_t> table(tonetable::kTableElements);
  std::memcpy(table.data(), bytes.data(), bytes.size());
  return table;
}

// The samples of a 44100 Hz mono 16-bit WAV, from its data chunk.
std::vector<std::uint8_t> WavSamples(const std::vector<std::uint8_t>& wav) {
  std::size_t pos = 12;
  while (pos + 8 <= wav.size()) {
    std::uint32_t len;
    std::memcpy(&len, &wav[pos + 4], 4);
    if (std::memcmp(&wav[pos], "data", 4) == 0) {
      const std::size_t n = std::min<std::size_t>(len, wav.size() - pos - 8);
      return std::vector<std::uint8_t>(wav.begin() + pos + 8, wav.begin() + pos + 8 + n);
    }
    pos += 8 + len + (len & 1);
  }
  return {};
}

std::int16_t Sample(const std::vector<std::uint8_t>& s, std::int64_t i) {
  std::int16_t v;
  std::memcpy(&v, &s[2 * i], 2);
  return v;
}

// A plain autocorrelation pitch estimate per frame, in whole hertz, 0 where
// the frame is quiet or not periodic enough: what a pitch tracker gives.
std::vector<std::uint8_t> PitchTrack(const std::vector<std::uint8_t>& s, std::int64_t frames) {
  std::vector<std::uint8_t> track(frames * 66, 0);
  const std::int64_t n = static_cast<std::int64_t>(s.size() / 2);
  constexpr int kWindow = 1470, kMinLag = 44100 / 400, kMaxLag = 44100 / 70;
  for (std::int64_t f = 0; f < frames; ++f) {
    const std::int64_t start = f * 735 + 367 - kWindow / 2;
    if (start < 0 || start + kWindow + kMaxLag > n) continue;
    double energy = 0;
    for (int i = 0; i < kWindow; ++i) energy += double(Sample(s, start + i)) * Sample(s, start + i);
    if (energy / kWindow < 200.0 * 200.0) continue;
    double bestR = 0;
    int bestLag = 0;
    for (int lag = kMinLag; lag <= kMaxLag; ++lag) {
      double r = 0, e2 = 0;
      for (int i = 0; i < kWindow; ++i) {
        r += double(Sample(s, start + i)) * Sample(s, start + i + lag);
        e2 += double(Sample(s, start + i + lag)) * Sample(s, start + i + lag);
      }
      r /= std::sqrt(energy * e2) + 1e-9;
      if (r > bestR) {
        bestR = r;
        bestLag = lag;
      }
    }
    if (bestR < 0.6) continue;
    const auto pitch = static_cast<std::uint16_t>(std::lround(44100.0 / bestLag));
    track[f * 66 + 2] = pitch & 0xff;
    track[f * 66 + 3] = pitch >> 8;
  }
  return track;
}

Inputs Make() {
  Inputs in;
  in.rawTable = BuildTable();
  const std::string speech = kCache + "/bench_speech.wav";
  if (ReadFile(speech).empty()) {
    const std::string raw = kCache + "/bench_speech_raw.wav";
    Run("espeak-ng -v en -w '" + raw + "' \"" + kText + "\"");
    Run("sox '" + raw + "' -r 44100 -c 1 -b 16 -e signed-integer '" + speech + "'");
  }
  in.speech = WavSamples(ReadFile(speech));
  in.frames = static_cast<std::int64_t>(in.speech.size() / 2 / 735);
  in.speech.resize(in.frames * 735 * 2);
  const std::string trackPath = kCache + "/bench_speech.dat";
  in.pitchTrack = ReadFile(trackPath);
  if (in.pitchTrack.size() != static_cast<std::size_t>(in.frames * 66)) {
    in.pitchTrack = PitchTrack(in.speech, in.frames);
    WriteFile(trackPath, in.pitchTrack.data(), in.pitchTrack.size());
  }
  return in;
}

}  // namespace

void UseTable(const std::string& path) { g_tableOverride = path; }

const Inputs& Get() {
  static const Inputs inputs = Make();
  return inputs;
}

}  // namespace benchdata
