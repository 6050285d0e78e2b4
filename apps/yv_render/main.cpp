// yv_render: plays a VGM file written for the YM2413 on our emulation of the
// chip and writes the sound as a 44100 Hz mono 16-bit WAV.
//
// The chip runs at its own rate (clock / 72); a write at VGM sample t takes
// effect before chip sample round(t * chip rate / 44100); one channel at full
// volume peaks at -6 dBFS; the chip's output is converted to 44100 Hz with
// libsamplerate's best sinc converter and cut to the VGM's length.
#include <CLI/CLI.hpp>
#include <sndfile.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "formats/vgmreader.h"
#include "shell/wholefile.h"
#include "ym2413/playback.h"

namespace {

constexpr int kExitDone = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 64;
constexpr int kOutputRate = 44100;
// The most loops taken; each repeats the loop's writes in memory.
constexpr unsigned kMaxLoops = 1000;

std::vector<std::uint8_t> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot open " + path);
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) throw std::runtime_error("cannot read " + path);
  return bytes;
}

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

// libsndfile writing into memory, so the file goes to disk through the one
// safe writer.
struct MemoryFile {
  std::vector<std::uint8_t> bytes;
  sf_count_t position = 0;
};
sf_count_t MemLength(void* user) { return static_cast<sf_count_t>(static_cast<MemoryFile*>(user)->bytes.size()); }
sf_count_t MemSeek(sf_count_t offset, int whence, void* user) {
  auto* f = static_cast<MemoryFile*>(user);
  const sf_count_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? f->position : MemLength(user);
  f->position = std::max<sf_count_t>(0, base + offset);
  return f->position;
}
sf_count_t MemRead(void* out, sf_count_t count, void* user) {
  auto* f = static_cast<MemoryFile*>(user);
  const sf_count_t available = std::max<sf_count_t>(0, MemLength(user) - f->position);
  const sf_count_t n = std::min(count, available);
  if (n > 0) std::memcpy(out, f->bytes.data() + f->position, static_cast<std::size_t>(n));
  f->position += n;
  return n;
}
sf_count_t MemWrite(const void* in, sf_count_t count, void* user) {
  auto* f = static_cast<MemoryFile*>(user);
  const auto end = static_cast<std::size_t>(f->position + count);
  if (end > f->bytes.size()) f->bytes.resize(end);
  std::memcpy(f->bytes.data() + f->position, in, static_cast<std::size_t>(count));
  f->position += count;
  return count;
}
sf_count_t MemTell(void* user) { return static_cast<MemoryFile*>(user)->position; }

std::vector<std::uint8_t> EncodeWav16(const std::vector<std::int16_t>& samples) {
  SF_VIRTUAL_IO io{MemLength, MemSeek, MemRead, MemWrite, MemTell};
  MemoryFile memory;
  SF_INFO info{};
  info.samplerate = kOutputRate;
  info.channels = 1;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  SNDFILE* file = sf_open_virtual(&io, SFM_WRITE, &info, &memory);
  if (file == nullptr) throw std::runtime_error(std::string("libsndfile: ") + sf_strerror(nullptr));
  const sf_count_t written = sf_write_short(file, samples.data(), static_cast<sf_count_t>(samples.size()));
  if (sf_close(file) != 0 || written != static_cast<sf_count_t>(samples.size())) {
    throw std::runtime_error("libsndfile could not encode the WAV");
  }
  return std::move(memory.bytes);
}

std::int16_t ToInt16(float s) {
  const double scaled = std::nearbyint(static_cast<double>(s) * 32768.0);
  return static_cast<std::int16_t>(std::clamp(scaled, -32768.0, 32767.0));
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
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    app.exit(e);
    return kExitUsage;
  }
  if (output.empty()) output = DefaultOutput(input);

  try {
    std::vector<std::uint8_t> bytes = ReadBytes(input);
    if (IsGzip(bytes)) bytes = Gunzip(bytes);
    const formats::VgmSong song = formats::ReadVgm(bytes);
    // The converter handles ratios up to 256 either way.
    const double chipRate = song.ym2413Clock / 72.0;
    if (chipRate < kOutputRate / 256.0 || chipRate > kOutputRate * 256.0) {
      throw std::runtime_error("YM2413 clock " + std::to_string(song.ym2413Clock) +
                               " Hz is outside what can be played");
    }
    const formats::VgmPerformance performance = formats::Unroll(song, loops);
    std::vector<ym2413::TimedWrite> writes;
    writes.reserve(performance.writes.size());
    for (const formats::VgmWrite& w : performance.writes) writes.push_back({w.sample, w.address, w.data});
    const std::vector<float> sound =
        ym2413::RenderWrites(writes, performance.samples, song.ym2413Clock, kOutputRate);
    std::vector<std::int16_t> pcm(sound.size());
    std::size_t clipped = 0;
    for (std::size_t i = 0; i < sound.size(); ++i) {
      pcm[i] = ToInt16(sound[i]);
      clipped += std::abs(sound[i]) > 32767.0f / 32768.0f;
    }
    const std::vector<std::uint8_t> wav = EncodeWav16(pcm);
    if (wav.size() > 0x7FFFFFFFu) throw std::runtime_error("the WAV would be 2 GiB or more");
    if (shell::SaveWholeFile(wav.data(), static_cast<std::int32_t>(wav.size()), output) != 0) {
      throw std::runtime_error("cannot write " + output);
    }
    std::printf("%s: %zu writes, %.3f s%s -> %s%s\n", input.c_str(), writes.size(),
                static_cast<double>(performance.samples) / kOutputRate,
                song.hasLoop ? (", loop taken " + std::to_string(loops) + " times").c_str() : "",
                output.c_str(), clipped ? (" (" + std::to_string(clipped) + " samples clipped)").c_str() : "");
    return kExitDone;
  } catch (const formats::VgmError& e) {
    std::fprintf(stderr, "yv_render: %s: refused: %s\n", input.c_str(), e.what());
    return kExitFailed;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "yv_render: %s: %s\n", input.c_str(), e.what());
    return kExitFailed;
  }
}
