// yv_prepare: any sound file libsndfile reads -> 44100 Hz mono 16-bit PCM WAV,
// the only format the converter accepts.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <string>
#include <utility>

#include "formats/wav.h"
#include "shell/toolmain.h"
#include "voice/audio/audiofile.h"
#include "resample/resample.h"
#include "voice/pitch/pitchtracker.h"

int main(int argc, char** argv) {
  CLI::App app{"Converts a sound file to 44100 Hz mono 16-bit PCM WAV for korvel."};
  std::string input;
  std::string output;
  app.add_option("input", input, "sound file (any rate, any channel count)")->required();
  app.add_option("-o,--output", output, "WAV to write (required)")->required();
  return shell::ToolMain(app, argc, argv, [&] {
    shell::RefuseOutputsOverInputs({output}, {input});
    voice::MonoAudio audio =
        voice::DecodeMonoAudio(shell::ReadInput(input, voice::kMaxSoundFileBytes), input);
    voice::CheckConvertibleRate(audio, input, formats::kSampleRate);
    const std::vector<float> resampled =
        resample::ResampleOwned(std::move(audio.samples), audio.sampleRate, formats::kSampleRate);
    shell::Outputs outputs;
    outputs.Add(output, formats::Wav16Bytes(formats::kSampleRate, voice::ToInt16(resampled)));
    outputs.Commit();
    // Not into the written file when it goes to standard output.
    std::FILE* report = shell::ReportStream({output});
    std::fprintf(report, "%s: %zu samples at %.0f Hz -> %s: %zu samples at 44100 Hz mono 16-bit\n",
                 input.c_str(), audio.samples.size(), audio.sampleRate, output.c_str(),
                 resampled.size());
    return shell::kExitSuccess;
  });
}
