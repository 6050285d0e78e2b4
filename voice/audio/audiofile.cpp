#include "voice/audio/audiofile.h"

#include <sndfile.h>

#include <cmath>
#include <cstdio>
#include <stdexcept>

#include "voice/files.h"

namespace voice {

MonoAudio ReadMonoAudio(const std::string& path) {
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  if (file == nullptr) {
    throw std::runtime_error(path + ": " + sf_strerror(nullptr));
  }
  if (info.channels < 1 || info.samplerate < 1) {
    sf_close(file);
    throw std::runtime_error(path + ": no channels or no sample rate");
  }
  MonoAudio audio;
  audio.sampleRate = info.samplerate;
  const int channels = info.channels;
  std::vector<float> block(4096 * static_cast<std::size_t>(channels));
  sf_count_t got;
  while ((got = sf_readf_float(file, block.data(), 4096)) > 0) {
    for (sf_count_t i = 0; i < got; ++i) {
      double sum = 0;
      for (int c = 0; c < channels; ++c) sum += block[static_cast<std::size_t>(i * channels + c)];
      audio.samples.push_back(static_cast<float>(sum / channels));
    }
  }
  const int error = sf_error(file);
  sf_close(file);
  if (error != SF_ERR_NO_ERROR) {
    throw std::runtime_error(path + ": " + sf_error_number(error));
  }
  return audio;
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

void WriteWav16(const std::string& path, int sampleRate, std::span<const std::int16_t> samples) {
  const std::string temporary = TemporaryPathBeside(path);
  SF_INFO info{};
  info.samplerate = sampleRate;
  info.channels = 1;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  SNDFILE* file = sf_open(temporary.c_str(), SFM_WRITE, &info);
  if (file == nullptr) {
    throw std::runtime_error(path + ": cannot write (" + sf_strerror(nullptr) + ")");
  }
  const sf_count_t written =
      sf_write_short(file, samples.data(), static_cast<sf_count_t>(samples.size()));
  const int closeError = sf_close(file);
  if (written != static_cast<sf_count_t>(samples.size()) || closeError != 0) {
    std::remove(temporary.c_str());
    throw std::runtime_error(path + ": write failed (disk full?)");
  }
  CommitTemporary(temporary, path);
}

}  // namespace voice
