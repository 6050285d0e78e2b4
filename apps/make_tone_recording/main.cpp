// make_tone_recording [options] OUTPUT.wav
// Writes the default tone recording from the YM2413 emulation.
#include <CLI/CLI.hpp>

#include <chrono>
#include <cstdio>
#include <string>

#include "apps/common/threadsoption.h"
#include "formats/wav.h"
#include "shell/toolmain.h"
#include "voice/recording/recordingvoice.h"
#include "voice/recording/tonerecording.h"
#include "apps/common/tonesetoption.h"

int main(int argc, char** argv) {
  CLI::App app{
      "Writes the tone recording (16384 YM2413 tones of 828 samples, 44100 Hz mono\n"
      "16-bit WAV) from the YM2413 emulation. Tone h is the custom instrument that\n"
      "the tone set gives it (voice/recording/recordingvoice.cpp)."};
  std::string output;
  int threads = 1;
  bool quiet = false;
  app.add_option("OUTPUT", output, "the WAV file to write (replaced only on success)")->required();
  apps::AddThreadsOption(app, &threads, "-j,--threads", "tones rendered in parallel");
  app.add_flag("-q,--quiet", quiet, "no progress line");
  const tonerecording::ToneSet* toneSet = nullptr;
  apps::AddToneSetOption(app, &toneSet);
  return shell::ToolMain(app, argc, argv, [&] {
    const auto start = std::chrono::steady_clock::now();
    int shown = -1;
    const tonerecording::Recording recording =
        tonerecording::MakeRecording(*toneSet, threads, [&](int done) {
          if (!quiet && done != shown) {
            shown = done;
            std::fprintf(stderr, "\rrendering tones: %5d / %d", done, tonetable::kToneCount);
            std::fflush(stderr);
          }
        });
    if (!quiet) std::fprintf(stderr, "\n");
    shell::Outputs outputs;
    outputs.Add(output, formats::Wav16Bytes(tonerecording::kOutputRate, recording.samples));
    outputs.Commit();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!quiet) {
      std::fprintf(stderr,
                   "wrote %s (%d tones of set %s, chip clock %.3f Hz, gain %.4f) in %.1f s\n",
                   output.c_str(), tonetable::kToneCount, toneSet->name().c_str(),
                   tonerecording::kRecordingClockHz,
                   recording.gain, seconds);
    }
    return shell::kExitSuccess;
  });
}
