// yv_prepare: any sound file libsndfile reads -> 44100 Hz mono 16-bit PCM WAV,
// the only format the converter accepts.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <exception>
#include <string>

#include "voice/audio/audiofile.h"
#include "voice/pitch/pitchtracker.h"
#include "voice/audio/resample.h"

int main(int argc, char** argv) {
  CLI::App app{"Converts a sound file to 44100 Hz mono 16-bit PCM WAV for korvel."};
  std::string input;
  std::string output;
  app.add_option("input", input, "sound file (any rate, any channel count)")->required();
  app.add_option("-o,--output", output, "WAV to write (required)")->required();
  CLI11_PARSE(app, argc, argv);
  try {
    const voice::MonoAudio audio = voice::ReadMonoAudio(input);
    const std::vector<float> resampled =
        voice::Resample(audio.samples, audio.sampleRate, voice::kSampleRate);
    voice::WriteWav16(output, voice::kSampleRate, voice::ToInt16(resampled));
    std::printf("%s: %zu samples at %.0f Hz -> %s: %zu samples at 44100 Hz mono 16-bit\n",
                input.c_str(), audio.samples.size(), audio.sampleRate, output.c_str(),
                resampled.size());
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "yv_prepare: %s\n", e.what());
    return 1;
  }
}
