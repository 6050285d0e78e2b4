// yv_render: plays a VGM file written for the YM2413 on our emulation of the
// chip and writes the sound as a 44100 Hz mono 16-bit WAV.
//
// The chip runs at its own rate (clock / 72); a write at VGM sample t takes
// effect before chip sample round(t * chip rate / 44100); one channel at full
// volume peaks at -6 dBFS; the chip's output is converted to 44100 Hz with
// libsoxr's very high quality converter and cut to the VGM's length.
//
// The rendering streams: the chip's output is converted and written a piece
// at a time, so memory holds the file and a piece, whatever the length. A
// length the WAV cannot hold is refused before anything is rendered.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "apps/common/vgminput.h"
#include "formats/vgmreader.h"
#include "formats/wav.h"
#include "shell/toolmain.h"
#include "ym2413/playback.h"

namespace {

constexpr int kOutputRate = 44100;
constexpr unsigned kMaxLoops = 1000000;

// "2:03:04.5" for a number of output samples.
std::string PlayingTime(std::uint64_t samples) {
  const double seconds = static_cast<double>(samples) / kOutputRate;
  const auto whole = static_cast<std::uint64_t>(seconds);
  char text[64];
  std::snprintf(text, sizeof text, "%llu:%02llu:%04.1f",
                static_cast<unsigned long long>(whole / 3600),
                static_cast<unsigned long long>(whole / 60 % 60), seconds - 60.0 * (whole / 60));
  return text;
}

// The chip's float output as 16-bit samples, times a gain, counting the
// samples that the 16-bit range cuts and the largest magnitude met.
class SampleConverter {
 public:
  explicit SampleConverter(double gainDb) : factor_(gainDb == 0.0 ? 1.0 : std::pow(10.0, gainDb / 20.0)) {}

  void convert(std::span<const float> in, std::vector<std::uint8_t>* out) {
    out->resize(2 * in.size());
    std::uint8_t* at = out->data();
    for (float s : in) {
      const double scaled = static_cast<double>(s) * factor_;
      peak_ = std::max(peak_, std::abs(scaled));
      double v = std::nearbyint(scaled * 32768.0);
      if (v > 32767 || v < -32768) ++clipped_;
      v = std::clamp(v, -32768.0, 32767.0);
      const auto u = static_cast<std::uint16_t>(static_cast<std::int16_t>(v));
      *at++ = static_cast<std::uint8_t>(u);
      *at++ = static_cast<std::uint8_t>(u >> 8);
    }
  }
  std::uint64_t clipped() const { return clipped_; }
  // The largest magnitude, full scale = 1.
  double peak() const { return peak_; }

 private:
  double factor_;
  std::uint64_t clipped_ = 0;
  double peak_ = 0.0;
};

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{
      "Plays a VGM file for the YM2413 (VGM 1.00 to 1.71, or gzip-compressed .vgz) on the\n"
      "YM2413 emulation and writes a 44100 Hz mono 16-bit WAV. One channel at full volume\n"
      "peaks at -6 dBFS; samples beyond full scale are clipped and counted (--gain lowers\n"
      "the level). Files for other chips are refused.",
      "yv_render"};
  std::string input, output;
  unsigned loops = 1;
  double gainDb = 0.0;
  app.add_option("file", input, "the VGM file")->required();
  app.add_option("-o,--output", output, "the WAV to write (default: the VGM's name with .wav)");
  app.add_option("--loops", loops,
                 "how many times the loop is taken: the looped part plays this many times\n"
                 "more after the first pass (0: straight through; default 1)")
      ->check(CLI::Range(0u, kMaxLoops));
  app.add_option("--gain", gainDb,
                 "gain in dB applied to the chip's output before it becomes 16-bit samples\n"
                 "(default 0; a negative gain makes room when the VGM clips)")
      ->check(CLI::Range(-60.0, 24.0));
  return shell::ToolMain(app, argc, argv, [&] {
    if (output.empty()) output = shell::ReplaceExtension(input, ".wav");
    shell::RefuseOutputsOverInputs({output}, {input});
    formats::VgmSong song;
    try {
      const std::vector<std::uint8_t> bytes = apps::ReadVgmInput(input);
      song = formats::ReadVgm(bytes);
    } catch (const formats::VgmError& e) {
      throw std::runtime_error(input + ": refused: " + e.what());
    } catch (const std::bad_alloc&) {
      throw std::runtime_error(input + ": not enough memory to read the file's commands");
    }
    // The converter handles ratios up to 256 either way.
    const double chipRate = song.ym2413Clock / 72.0;
    if (chipRate < kOutputRate / 256.0 || chipRate > kOutputRate * 256.0) {
      throw std::runtime_error(input + ": YM2413 clock " + std::to_string(song.ym2413Clock) +
                               " Hz is outside what can be played");
    }
    // A loop of no length adds nothing to hear: it is played once.
    if (song.hasLoop && song.loopSample >= song.totalSamples) loops = 0;
    const std::uint64_t samples = formats::PerformanceSamples(song, loops);
    if (samples > formats::kWav16MaxSamples) {
      throw std::runtime_error(
          input + ": refused: the rendering would play " + PlayingTime(samples) +
          (song.hasLoop && loops > 0 ? " with the loop taken " + std::to_string(loops) + " times" : "") +
          ", longer than a 16-bit WAV file holds at 44100 Hz (" +
          PlayingTime(formats::kWav16MaxSamples) + ")");
    }

    shell::StreamedOutput wav(output, formats::Wav16Header(kOutputRate, samples));
    SampleConverter converter(gainDb);
    std::vector<std::uint8_t> piece;
    std::uint64_t writes = 0;
    formats::VgmPerformanceCursor cursor(song, loops);
    ym2413::StreamWrites(
        [&](ym2413::TimedWrite* w) {
          if (!cursor.next(w)) return false;
          ++writes;
          return true;
        },
        samples, song.ym2413Clock, kOutputRate,
        [&](std::span<const float> sound) {
          converter.convert(sound, &piece);
          wav.Append(piece);
        });
    wav.Commit();

    // Not into the written file when it goes to standard output.
    std::fprintf(shell::ReportStream({output}), "%s: %llu writes, %.3f s%s -> %s%s\n", input.c_str(),
                 static_cast<unsigned long long>(writes), static_cast<double>(samples) / kOutputRate,
                 song.hasLoop ? (", loop taken " + std::to_string(loops) + " times").c_str() : "",
                 output.c_str(),
                 converter.clipped() > 0
                     ? (" (" + std::to_string(converter.clipped()) + " samples clipped)").c_str()
                     : "");
    if (converter.clipped() > 0) {
      // The gain that brings the peak to full scale, rounded down to 0.1 dB.
      const double peakDb = 20.0 * std::log10(converter.peak());
      std::fflush(stdout);
      std::fprintf(stderr,
                   "yv_render: %s: %llu samples clipped (peak %+.2f dBFS); --gain %.1f avoids it\n",
                   output.c_str(), static_cast<unsigned long long>(converter.clipped()), peakDb,
                   gainDb - std::ceil(peakDb * 10.0) / 10.0);
    }
    return shell::kExitSuccess;
  });
}
