// Sound files in (any format libsndfile reads, decoded from bytes in memory)
// and 16-bit samples out.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace voice {

// The largest sound file the helpers read: what korvel accepts too.
inline constexpr std::int64_t kMaxSoundFileBytes = 0x7FFFFFFF;

struct MonoAudio {
  double sampleRate = 0;
  std::vector<float> samples;  // full scale is -1..1; channels averaged
};

// Decodes a sound file of any rate and channel count held in memory;
// channels are averaged. Throws std::runtime_error "<name>: <libsndfile's
// reason>".
MonoAudio DecodeMonoAudio(std::span<const std::uint8_t> file, const std::string& name);

// Throws std::runtime_error "<name>: a sample rate of R Hz; only rates from
// ... convert to ..." when audio's rate is too far from toRate for the
// resampler (a ratio beyond 256 either way: below 173 Hz or above 11289600
// Hz for 44100 Hz).
void CheckConvertibleRate(const MonoAudio& audio, const std::string& name, double toRate);
void CheckConvertibleRate(double rate, const std::string& name, double toRate);

// Converts to 16-bit with rounding to nearest and clipping at full scale.
std::vector<std::int16_t> ToInt16(std::span<const float> samples);

namespace detail {
// For a WAV file libsndfile refused (its first bytes): what its fmt chunk
// says that no reader can use (a rate or channel count of 0), or "".
std::string WavFormatFault(std::span<const std::uint8_t> file);
// Appends the mean of each of `frames` interleaved frames of `channels`
// samples, summed in double: the one mono mix of every reader.
void AppendMono(const float* block, std::int64_t frames, int channels, std::vector<float>* out);
}  // namespace detail

}  // namespace voice
