// A sound file read a piece at a time gives the samples of the file read
// whole: decoded, channels averaged and (at another rate) converted.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "resample/resample.h"
#include "shell/inputfile.h"
#include "shell/toolmain.h"
#include "tests/support/external.h"
#include "voice/audio/audiofile.h"
#include "voice/audio/soundinput.h"
#include "voice/audio/soundstream.h"

namespace {

// A chirp with a different sign on every channel, so the average shows
// which channels were added.
void WriteSound(const std::string& path, int rate, int channels, int format, std::size_t frames) {
  // libsndfile takes the rate, the channel count and the format from this struct when it opens a
  // file for writing; the remaining fields stay zero.
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = channels;
  info.format = format;
  SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
  // ASSERT_NE returns from the function it stands in, so it compiles only in one that returns
  // void.
  ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
  std::vector<float> data(frames * static_cast<std::size_t>(channels));
  for (std::size_t i = 0; i < frames; ++i) {
    const double t = static_cast<double>(i) / rate;
    // The phase grows with the square of t, so the pitch at time t is 200 + 600 t Hz: a tone that
    // never repeats a period, where a lost or doubled block shows.
    const double s = 0.4 * std::sin(2 * std::numbers::pi * (200 + 300 * t) * t);
    for (int c = 0; c < channels; ++c) {
      // Samples are interleaved frame by frame. Two channels hold s and -s/3 and average to s/3;
      // three hold s, -s/3 and s and average to 5s/9. Taking the first channel alone would give s.
      data[i * static_cast<std::size_t>(channels) + static_cast<std::size_t>(c)] =
          static_cast<float>(c % 2 == 0 ? s : -s / (c + 2));
    }
  }
  // The count is in frames, not in floats, so the channel count must not be multiplied in.
  sf_writef_float(f, data.data(), static_cast<sf_count_t>(frames));
  // Closing completes the header and the data on disk; the callers read the file straight
  // afterwards.
  sf_close(f);
}

// The samples streamed; *expected, what the stream said it would give
// before it gave any.
std::vector<float> Streamed(const std::string& path, double rate, std::uint64_t* expected = nullptr) {
  const std::unique_ptr<voice::MonoSoundStream> stream = voice::OpenMonoSoundStream(path, rate);
  if (expected != nullptr) *expected = stream->ExpectedSamples();
  std::vector<float> out;
  // The vector is never cleared between calls, so Read has to append its piece to what is there;
  // false ends the stream.
  while (stream->Read(&out)) {
  }
  return out;
}

// Each case is read both ways and compared with exact equality, so neither the averaging nor the
// conversion may show a seam where one block ends and the next begins.
TEST(MonoSoundStream, GivesTheWholeFilesSamples) {
  voicetest::ScratchDir dir("yv_soundstream");
  struct Case {
    int rate, channels, format;
    std::size_t frames;
  };
  const Case cases[] = {
      {44100, 1, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 100000},  // read as it is
      {44100, 2, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 4095},     // less than one block
      {44100, 3, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 70001},
      {44100, 1, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 0},
      {22050, 2, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 90001},  // converted
      {48000, 1, SF_FORMAT_WAV | SF_FORMAT_PCM_24, 50000},
  };
  for (const Case& c : cases) {
    const std::string what = std::to_string(c.rate) + " Hz, " + std::to_string(c.channels) + " channels, " +
                             std::to_string(c.frames) + " frames";
    // One name serves every case: opening for writing truncates the file, and the previous stream
    // is already destroyed when Streamed returns.
    const std::string path = dir / "in.snd";
    WriteSound(path, c.rate, c.channels, c.format, c.frames);
    const voice::MonoAudio audio =
        voice::DecodeMonoAudio(shell::ReadInput(path, voice::kMaxSoundFileBytes), path);
    const std::vector<float> whole = resample::Resample(audio.samples, audio.sampleRate, 44100);
    std::uint64_t expected = 0;
    const std::vector<float> streamed = Streamed(path, 44100, &expected);
    // This has to stop the test on a mismatch, since the loop below indexes both vectors by the
    // length of one.
    ASSERT_EQ(streamed.size(), whole.size()) << what;
    EXPECT_EQ(expected, whole.size()) << what;
    for (std::size_t i = 0; i < whole.size(); ++i) {
      ASSERT_EQ(streamed[i], whole[i]) << what << ", sample " << i;
    }
  }
}

// Here opening and decoding are separate steps: OpenInputFile returns the reason for a refusal,
// empty on success, and hands over a descriptor that the stream is then built on.
TEST(MonoSoundStream, RefusesWhatTheWholeReaderRefuses) {
  voicetest::ScratchDir dir("yv_soundstream");
  const std::string text = dir / "text.wav";
  std::ofstream(text) << "not a sound file at all";
  int fd = -1;
  ASSERT_EQ(shell::OpenInputFile(text, voice::kMaxSoundFileBytes, &fd), "");
  // The file opened without complaint, so this refusal can only come from the constructor, on
  // finding no sound in it.
  EXPECT_THROW(voice::MonoSoundStream(fd, text, 44100), std::runtime_error);
  const std::string slow = dir / "slow.wav";
  // A well-formed WAV of one second, so that nothing but its rate can be the reason for refusing
  // it.
  WriteSound(slow, 100, 1, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 100);
  ASSERT_EQ(shell::OpenInputFile(slow, voice::kMaxSoundFileBytes, &fd), "");
  try {
    voice::MonoSoundStream stream(fd, slow, 44100);
    ADD_FAILURE() << "a 100 Hz file was taken";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("a sample rate of 100 Hz"), std::string::npos) << e.what();
  }
  // fd still holds the number from the last successful opening, so the -1 checked next shows that
  // a failed call resets it.
  EXPECT_NE(shell::OpenInputFile(dir / "missing.wav", voice::kMaxSoundFileBytes, &fd), "");
  EXPECT_EQ(fd, -1);
  // The message begins with the file's size. 100 samples of 2 bytes plus the header make a
  // three-digit number, and with the space after it "bytes" starts at position 4.
  EXPECT_EQ(shell::OpenInputFile(slow, 10, &fd).find("bytes, more than the 10"), 4u);
  EXPECT_EQ(fd, -1);
  std::filesystem::create_directory(dir / "folder");
  EXPECT_EQ(shell::OpenInputFile(dir / "folder", voice::kMaxSoundFileBytes, &fd), "is a folder");
}

// The helpers' opening: every refusal names the file and says why, and
// leaves no descriptor open behind it.
std::size_t OpenDescriptors() {
  // Listing the folder takes a descriptor of its own, which is counted in every call alike and so
  // cancels out when two counts are compared.
  return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                                                std::filesystem::directory_iterator()));
}

TEST(OpenMonoSoundStream, RefusesWithTheFilesNameAndReason) {
  voicetest::ScratchDir dir("yv_soundstream");
  std::ofstream(dir / "text.wav") << "not a sound file at all";
  WriteSound(dir / "slow.wav", 100, 1, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 100);
  WriteSound(dir / "fine.wav", 44100, 1, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 100);
  std::filesystem::create_directory(dir / "folder");
  struct Case {
    std::string name;
    std::int64_t maxBytes;
    std::string says;
  };
  const Case cases[] = {
      {"missing.wav", voice::kMaxSoundFileBytes, "not found"},
      {"folder", voice::kMaxSoundFileBytes, "is a folder"},
      {"fine.wav", 10, "bytes, more than the 10"},
      {"text.wav", voice::kMaxSoundFileBytes, ""},  // libsndfile's own words
      {"slow.wav", voice::kMaxSoundFileBytes, "a sample rate of 100 Hz"},
  };
  // Taken once the files are written and closed, so that any later surplus belongs to a stream.
  const std::size_t before = OpenDescriptors();
  for (const Case& c : cases) {
    const std::string path = dir / c.name;
    try {
      voice::OpenMonoSoundStream(path, 44100, c.maxBytes);
      ADD_FAILURE() << c.name << " was taken";
    } catch (const std::runtime_error& e) {
      const std::string what = e.what();
      // rfind with position 0 tries only the start of the string, which makes this a test for a
      // prefix.
      EXPECT_EQ(what.rfind(path + ": ", 0), 0u) << what;
      // The search starts behind the path, so that words in the folder's or the file's name cannot
      // pass for the reason.
      EXPECT_NE(what.find(c.says, path.size()), std::string::npos) << what;
    }
    EXPECT_EQ(OpenDescriptors(), before) << c.name;
  }
  // The file refused above for its size gives its 100 samples under the default limit, and its
  // descriptor is gone once Streamed has destroyed the stream.
  EXPECT_EQ(Streamed(dir / "fine.wav", 44100).size(), 100u);
  EXPECT_EQ(OpenDescriptors(), before);
}

}  // namespace
