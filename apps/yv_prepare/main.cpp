// yv_prepare: any sound file libsndfile reads -> 44100 Hz mono 16-bit PCM WAV,
// the only format the converter accepts.
//
// The file is read, converted and written a piece at a time, so memory stays
// a piece's whatever the length; the WAV is staged and put in place only when
// it is whole (a stop or a fault leaves the earlier file).
#include <CLI/CLI.hpp>

#include <cstdint>
#include <cstdio>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "formats/pitchtrack.h"
#include "formats/wav.h"
#include "shell/toolmain.h"
#include "voice/audio/audiofile.h"
#include "voice/audio/soundinput.h"

int main(int argc, char** argv) {
  CLI::App app{"Converts a sound file to 44100 Hz mono 16-bit PCM WAV for korvel."};
  std::string input;
  std::string output;
  app.add_option("input", input, "sound file (any rate, any channel count)")->required();
  app.add_option("-o,--output", output, "WAV to write (required)")->required();
  return shell::ToolMain(app, argc, argv, [&] {
    shell::RefuseOutputsOverInputs({output}, {input});
    // Read a piece at a time: no bound on the file's size but the WAV's.
    const std::unique_ptr<voice::MonoSoundStream> sound =
        voice::OpenMonoSoundStream(input, formats::kSampleRate, std::numeric_limits<std::int64_t>::max());
    // The WAV's header comes first, so its length is the file's header's.
    const std::uint64_t samples = sound->ExpectedSamples();
    if (samples > formats::kWav16MaxSamples) {
      throw std::runtime_error(input + ": refused: " + std::to_string(samples) +
                               " samples at 44100 Hz, more than a 16-bit WAV file holds (" +
                               std::to_string(formats::kWav16MaxSamples) + ")");
    }
    shell::StreamedOutput wav(output, formats::Wav16Header(formats::kSampleRate, samples));
    std::vector<float> piece;
    std::vector<std::uint8_t> bytes;
    std::uint64_t written = 0;
    while (sound->Read(&piece)) {
      written += piece.size();
      if (written > samples) break;
      bytes.clear();
      formats::AppendWav16Samples(voice::ToInt16(piece), &bytes);
      wav.Append(bytes);
      piece.clear();
    }
    if (written != samples) {
      throw std::runtime_error(input + ": holds another length than its header says (" +
                               std::to_string(samples) + " samples at 44100 Hz from the header)");
    }
    wav.Commit();
    // Not into the written file when it goes to standard output.
    std::FILE* report = shell::ReportStream({output});
    std::fprintf(report, "%s: %.0f Hz -> %s: %llu samples at 44100 Hz mono 16-bit\n", input.c_str(),
                 sound->fileRate(), output.c_str(), static_cast<unsigned long long>(samples));
    return shell::kExitSuccess;
  });
}
