// yv_render: plays a VGM file written for the YM2413 on our emulation of the
// chip and writes the sound as a 44100 Hz mono 16-bit WAV.
//
// The chip runs at its own rate (clock / 72); a write at VGM sample t takes
// effect before chip sample round(t * chip rate / 44100); one channel at full
// volume peaks at -6 dBFS; the chip's output is converted to 44100 Hz with
// libsamplerate's best sinc converter and cut to the VGM's length.
#include <CLI/CLI.hpp>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <string>
#include <vector>

#include "formats/vgmreader.h"
#include "formats/wav.h"
#include "shell/toolmain.h"
#include "voice/audio/audiofile.h"
#include "ym2413/playback.h"

namespace {

constexpr int kOutputRate = 44100;
// The largest file read: no VGM file for one chip comes near it.
constexpr std::int64_t kMaxVgmBytes = std::int64_t{1} << 30;
// The most loops taken; each repeats the loop's writes in memory.
constexpr unsigned kMaxLoops = 1000;

// A .vgz file is a VGM file compressed with gzip.
bool IsGzip(const std::vector<std::uint8_t>& bytes) {
  return bytes.size() >= 2 && bytes[0] == 0x1F && bytes[1] == 0x8B;
}

std::vector<std::uint8_t> Gunzip(const std::vector<std::uint8_t>& packed) {
  // No VGM file for one chip comes near this; it bounds a hostile file.
  constexpr std::size_t kLimit = std::size_t{1} << 30;
  z_stream z{};
  if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK) throw std::runtime_error("zlib: cannot start");
  std::vector<std::uint8_t> out;
  z.next_in = const_cast<Bytef*>(packed.data());
  z.avail_in = static_cast<uInt>(packed.size());
  int status = Z_OK;
  while (status == Z_OK) {
    if (out.size() >= kLimit) {
      inflateEnd(&z);
      throw std::runtime_error("the compressed file unpacks to more than 1 GiB");
    }
    const std::size_t used = out.size();
    out.resize(used + 65536);
    z.next_out = out.data() + used;
    z.avail_out = 65536;
    status = inflate(&z, Z_NO_FLUSH);
    out.resize(used + (65536 - z.avail_out));
    if (status == Z_BUF_ERROR && z.avail_in == 0) break;
  }
  inflateEnd(&z);
  if (status != Z_STREAM_END) {
    throw std::runtime_error("the gzip-compressed file is damaged or cut short");
  }
  return out;
}

std::string DefaultOutput(const std::string& input) {
  const std::size_t slash = input.find_last_of('/');
  const std::size_t dot = input.find_last_of('.');
  const bool hasExtension = dot != std::string::npos && (slash == std::string::npos || dot > slash);
  return (hasExtension ? input.substr(0, dot) : input) + ".wav";
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{
      "Plays a VGM file for the YM2413 (VGM 1.00 to 1.71, or gzip-compressed .vgz) on the\n"
      "YM2413 emulation and writes a 44100 Hz mono 16-bit WAV. One channel at full volume\n"
      "peaks at -6 dBFS. Files for other chips are refused.",
      "yv_render"};
  std::string input, output;
  unsigned loops = 1;
  app.add_option("file", input, "the VGM file")->required();
  app.add_option("-o,--output", output, "the WAV to write (default: the VGM's name with .wav)");
  app.add_option("--loops", loops,
                 "how many times the loop is taken: the looped part plays this many times\n"
                 "more after the first pass (0: straight through; default 1)")
      ->check(CLI::Range(0u, kMaxLoops));
  return shell::ToolMain(app, argc, argv, [&] {
    if (output.empty()) output = DefaultOutput(input);
    shell::RefuseOutputsOverInputs({output}, {input});
    std::vector<std::uint8_t> bytes = shell::ReadInput(input, kMaxVgmBytes);
    if (IsGzip(bytes)) {
      try {
        bytes = Gunzip(bytes);
      } catch (const std::runtime_error& e) {
        throw std::runtime_error(input + ": " + e.what());
      }
    }
    formats::VgmSong song;
    try {
      song = formats::ReadVgm(bytes);
    } catch (const formats::VgmError& e) {
      throw std::runtime_error(input + ": refused: " + e.what());
    }
    // The converter handles ratios up to 256 either way.
    const double chipRate = song.ym2413Clock / 72.0;
    if (chipRate < kOutputRate / 256.0 || chipRate > kOutputRate * 256.0) {
      throw std::runtime_error(input + ": YM2413 clock " + std::to_string(song.ym2413Clock) +
                               " Hz is outside what can be played");
    }
    const formats::VgmPerformance performance = formats::Unroll(song, loops);
    std::vector<ym2413::TimedWrite> writes;
    writes.reserve(performance.writes.size());
    for (const formats::VgmWrite& w : performance.writes) writes.push_back({w.sample, w.address, w.data});
    const std::vector<float> sound =
        ym2413::RenderWrites(writes, performance.samples, song.ym2413Clock, kOutputRate);
    const std::vector<std::int16_t> pcm = voice::ToInt16(sound);
    std::size_t clipped = 0;
    for (float s : sound) clipped += std::abs(s) > 32767.0f / 32768.0f;
    shell::Outputs outputs;
    outputs.Add(output, formats::Wav16Bytes(kOutputRate, pcm));
    outputs.Commit();
    std::printf("%s: %zu writes, %.3f s%s -> %s%s\n", input.c_str(), writes.size(),
                static_cast<double>(performance.samples) / kOutputRate,
                song.hasLoop ? (", loop taken " + std::to_string(loops) + " times").c_str() : "",
                output.c_str(), clipped ? (" (" + std::to_string(clipped) + " samples clipped)").c_str() : "");
    return shell::kExitSuccess;
  });
}
