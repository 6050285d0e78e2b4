// Preparing a user's recording for the converter: any rate and channel
// count in, 44100 Hz mono 16-bit out, accepted by the converter's own check.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "tests/support/external.h"
#include "formats/wav.h"
#include "matcher/wavcheck.h"
#include "shell/safewrite.h"
#include "shell/toolmain.h"
#include "voice/audio/audiofile.h"
#include "resample/resample.h"

namespace {

// Writes a WAV of `channels` channels at `rate`: a 440 Hz sine of amplitude
// 0.5 on the first channel, and on the others together minus half of it, so
// the channels sum to half the sine and their average is 0.25 / channels.
void WriteTestWav(const std::string& path, int rate, int channels, int format, double seconds) {
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = channels;
  info.format = SF_FORMAT_WAV | format;
  SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
  ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
  const auto frames = static_cast<std::size_t>(rate * seconds);
  std::vector<float> data(frames * static_cast<std::size_t>(channels));
  for (std::size_t i = 0; i < frames; ++i) {
    const double s = 0.5 * std::sin(2 * std::numbers::pi * 440 * static_cast<double>(i) / rate);
    for (int c = 0; c < channels; ++c) {
      data[i * static_cast<std::size_t>(channels) + static_cast<std::size_t>(c)] =
          static_cast<float>(c == 0 ? s : -s / 2 / (channels - 1));
    }
  }
  sf_writef_float(f, data.data(), static_cast<sf_count_t>(frames));
  sf_close(f);
}

TEST(PrepareWav, AnyRateAndChannelCountBecomesWhatTheConverterAccepts) {
  struct Case {
    int rate;
    int channels;
    int format;
  };
  const Case cases[] = {{48000, 2, SF_FORMAT_PCM_16},
                        {22050, 1, SF_FORMAT_PCM_24},
                        {96000, 3, SF_FORMAT_FLOAT},
                        {44100, 1, SF_FORMAT_PCM_U8}};
  voicetest::ScratchDir dir("yv_prepare");
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.rate) + " Hz, " + std::to_string(c.channels) + " channels");
    const std::string in = dir / "in.wav";
    const std::string out = dir / "out.wav";
    WriteTestWav(in, c.rate, c.channels, c.format, 0.5);
    const voice::MonoAudio audio =
        voice::DecodeMonoAudio(shell::ReadInput(in, voice::kMaxSoundFileBytes), in);
    const std::vector<float> x = resample::Resample(audio.samples, audio.sampleRate, 44100);
    ASSERT_EQ(shell::WriteWholeFile(out, formats::Wav16Bytes(44100, voice::ToInt16(x))), "");

    std::vector<std::uint8_t> bytes = shell::ReadInput(out, voice::kMaxSoundFileBytes);
    const auto length = static_cast<std::int32_t>(bytes.size());
    bytes.resize(bytes.size() + 4096, 0);
    matcher::WavData wav;
    ASSERT_EQ(matcher::ValidateWav(bytes.data(), length, &wav), "");
    EXPECT_EQ(wav.blockSize, 2);
    EXPECT_EQ(wav.dataBytes, 2u * 22050u);  // half a second, whatever the rate
    bytes.resize(static_cast<std::size_t>(length));

    // The mono mix (the channels' average) is still at 440 Hz: count upward
    // zero crossings in the middle 0.4 s.
    const voice::MonoAudio back = voice::DecodeMonoAudio(bytes, out);
    double peak = 0;
    int crossings = 0;
    for (std::size_t i = 2205; i < 2205 + 17640; ++i) {
      peak = std::max(peak, std::abs(double{back.samples[i]}));
      crossings += back.samples[i - 1] < 0 && back.samples[i] >= 0;
    }
    EXPECT_NEAR(crossings, 176, 1);
    EXPECT_NEAR(peak, c.channels == 1 ? 0.5 : 0.25 / c.channels, 0.01);
  }
}

TEST(PrepareWav, UnreadableInputIsReportedAndAFailedWriteLeavesTheOldFile) {
  voicetest::ScratchDir dir("yv_prepare");
  const std::string junk = dir / "junk.wav";
  const std::vector<std::uint8_t> bytes(100, 0x55);
  ASSERT_EQ(shell::WriteWholeFile(junk, bytes), "");
  EXPECT_THROW(voice::DecodeMonoAudio(shell::ReadInput(junk, 1000), junk), std::runtime_error);
  EXPECT_THROW(shell::ReadInput(dir / "missing.wav", 1000), std::runtime_error);
  // Writing into a folder that does not exist fails without leaving anything.
  const std::vector<std::uint8_t> wav = formats::Wav16Bytes(44100, std::vector<std::int16_t>(10, 1));
  EXPECT_NE(shell::WriteWholeFile(dir / "no/such/folder.wav", wav), "");
  // The target exists as a folder: the write fails and the folder stays.
  std::filesystem::create_directory(dir / "taken.wav");
  EXPECT_NE(shell::WriteWholeFile(dir / "taken.wav", wav), "");
  EXPECT_TRUE(std::filesystem::is_directory(dir / "taken.wav"));
  int leftovers = 0;
  for (const auto& e : std::filesystem::directory_iterator(std::filesystem::path(dir / "x").parent_path())) {
    leftovers += e.path().filename().string().starts_with(shell::kTemporaryPrefix);
  }
  EXPECT_EQ(leftovers, 0);
}

}  // namespace
