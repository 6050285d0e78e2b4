#include "voice/audio/audiofile.h"

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace voice {
namespace {

// libsndfile reading from memory.
struct MemoryFile {
  std::span<const std::uint8_t> bytes;
  sf_count_t position = 0;
};
sf_count_t MemLength(void* user) {
  return static_cast<sf_count_t>(static_cast<MemoryFile*>(user)->bytes.size());
}
sf_count_t MemSeek(sf_count_t offset, int whence, void* user) {
  auto* f = static_cast<MemoryFile*>(user);
  const sf_count_t base =
      whence == SEEK_SET ? 0 : whence == SEEK_CUR ? f->position : MemLength(user);
  f->position = std::clamp<sf_count_t>(base + offset, 0, MemLength(user));
  return f->position;
}
sf_count_t MemRead(void* out, sf_count_t count, void* user) {
  auto* f = static_cast<MemoryFile*>(user);
  const sf_count_t n = std::clamp<sf_count_t>(MemLength(user) - f->position, 0, count);
  if (n > 0) std::memcpy(out, f->bytes.data() + f->position, static_cast<std::size_t>(n));
  f->position += n;
  return n;
}
sf_count_t MemWrite(const void*, sf_count_t, void*) { return 0; }

std::uint32_t Le32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}

sf_count_t MemTell(void* user) { return static_cast<MemoryFile*>(user)->position; }

}  // namespace

std::string detail::WavFormatFault(std::span<const std::uint8_t> file) {
  if (file.size() < 12 || std::memcmp(file.data(), "RIFF", 4) != 0 ||
      std::memcmp(file.data() + 8, "WAVE", 4) != 0) {
    return "";
  }
  for (std::size_t at = 12; at + 8 <= file.size();) {
    const std::uint32_t size = Le32(file.data() + at + 4);
    if (std::memcmp(file.data() + at, "fmt ", 4) == 0) {
      if (size < 16 || at + 8 + 16 > file.size()) return "";
      const std::uint8_t* fmt = file.data() + at + 8;
      if ((fmt[2] | fmt[3] << 8) == 0) return "a WAV file of 0 channels";
      if (Le32(fmt + 4) == 0) return "a WAV file with a sample rate of 0 Hz";
      return "";
    }
    at += 8 + std::uint64_t{size} + (size & 1);
  }
  return "";
}

void detail::AppendMono(const float* block, std::int64_t frames, int channels, std::vector<float>* out) {
  for (std::int64_t i = 0; i < frames; ++i) {
    double sum = 0;
    for (int c = 0; c < channels; ++c) sum += block[static_cast<std::size_t>(i * channels + c)];
    out->push_back(static_cast<float>(sum / channels));
  }
}

MonoAudio DecodeMonoAudio(std::span<const std::uint8_t> file, const std::string& name) {
  SF_VIRTUAL_IO io{MemLength, MemSeek, MemRead, MemWrite, MemTell};
  MemoryFile memory{file, 0};
  SF_INFO info{};
  SNDFILE* sound = sf_open_virtual(&io, SFM_READ, &info, &memory);
  if (sound == nullptr) {
    const std::string fault = detail::WavFormatFault(file);
    throw std::runtime_error(name + ": " + (fault.empty() ? std::string(sf_strerror(nullptr)) : fault));
  }
  if (info.channels < 1 || info.samplerate < 1) {
    sf_close(sound);
    throw std::runtime_error(name + ": no channels or no sample rate");
  }
  MonoAudio audio;
  audio.sampleRate = info.samplerate;
  const int channels = info.channels;
  std::vector<float> block(4096 * static_cast<std::size_t>(channels));
  sf_count_t got;
  while ((got = sf_readf_float(sound, block.data(), 4096)) > 0) {
    detail::AppendMono(block.data(), got, channels, &audio.samples);
  }
  const int error = sf_error(sound);
  sf_close(sound);
  if (error != SF_ERR_NO_ERROR) throw std::runtime_error(name + ": " + sf_error_number(error));
  return audio;
}

void CheckConvertibleRate(const MonoAudio& audio, const std::string& name, double toRate) {
  CheckConvertibleRate(audio.sampleRate, name, toRate);
}

void CheckConvertibleRate(double rate, const std::string& name, double toRate) {
  // The converter is kept to ratios of up to 256 either way.
  if (!(rate * 256.0 >= toRate && rate <= toRate * 256.0)) {
    char text[200];
    std::snprintf(text, sizeof text,
                  ": a sample rate of %.0f Hz; only rates from %.0f to %.0f Hz convert to %.0f Hz",
                  rate, std::ceil(toRate / 256.0), toRate * 256.0, toRate);
    throw std::runtime_error(name + text);
  }
}

std::vector<std::int16_t> ToInt16(std::span<const float> samples) {
  std::vector<std::int16_t> out(samples.size());
  for (std::size_t i = 0; i < samples.size(); ++i) {
    double v = std::nearbyint(static_cast<double>(samples[i]) * 32768.0);
    if (v > 32767) v = 32767;
    if (v < -32768) v = -32768;
    out[i] = static_cast<std::int16_t>(v);
  }
  return out;
}

}  // namespace voice
