// yv_pitch: writes the pitch track (".dat" beside the WAV) that korvel reads,
// and beside it the unvoiced-sound track (".noise") the preview and the VGM
// export play the unvoiced frames from.
#include <CLI/CLI.hpp>

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <utility>

#include "formats/pitchtrack.h"
#include "voice/unvoiced/unvoicedanalysis.h"
#include "formats/noisetrack.h"
#include "apps/common/threadsoption.h"
#include "shell/toolmain.h"
#include "voice/audio/audiofile.h"
#include "voice/audio/soundinput.h"
#include "voice/pitch/pitchtracker.h"

int main(int argc, char** argv) {
  CLI::App app{
      "Tracks the pitch of a sound file per 1/60 s frame (aubio yinfast) and writes the\n"
      "66-byte-per-frame pitch track korvel reads: pitch in Hz as unsigned 16-bit\n"
      "little-endian at byte 2 of each record, 0 for unvoiced or silent frames.\n"
      "Beside it goes the unvoiced-sound track (same name, .noise): each frame's level\n"
      "in 8 bands, which unvoiced frames are audible (played as chip noise), and the\n"
      "strongest harmonics of each voiced frame between 1 and 4.5 kHz (played on channels\n"
      "of their own)."};
  std::string input;
  std::string output;
  voice::PitchTrackerOptions options;
  app.add_option("input", input, "sound file (any rate or channel count; analysed at 44100 Hz)")
      ->required();
  app.add_option("-o,--output", output, "pitch track to write (default: input with .dat)");
  std::string noisePath;
  bool noNoise = false;
  app.add_option("--noise", noisePath,
                 "unvoiced-sound track to write (default: the pitch track's name with .noise)");
  app.add_flag("--no-noise", noNoise, "write no unvoiced-sound track")->excludes("--noise");
  std::string givenPitch;
  CLI::Option* fromPitch = app.add_option("--from-pitch", givenPitch,
                 "write only the unvoiced-sound track (--noise), from this pitch track that\n"
                 "yv_pitch wrote for the same input, instead of tracking the pitch again: run\n"
                 "beside a step that needs only the pitch track")
      ->excludes("--no-noise")
      ->excludes("--output");
  app.add_option("--min-hz", options.minHz, "lowest pitch accepted")->capture_default_str();
  app.add_option("--max-hz", options.maxHz, "highest pitch accepted")->capture_default_str();
  app.add_option("--min-confidence", options.minConfidence, "yin confidence gate (0..1)")
      ->capture_default_str();
  app.add_option("--max-below-loudest", options.maxBelowLoudestDb,
                 "frames quieter than the loudest by more dB are silent")
      ->capture_default_str();
  app.add_option("--extend-confidence", options.extendConfidence,
                 "beside a voiced frame, the confidence that voices a frame whose pitch goes on "
                 "(0..1; at or above --min-confidence: no growing)")
      ->capture_default_str();
  app.add_option("--above-background", options.aboveBackgroundDb,
                 "frames within this many dB of the recording's background (a room) are not voiced")
      ->capture_default_str();
  // Options that would make every frame unvoiced, or mean nothing, are bad
  // usage rather than an empty track.
  app.callback([&] {
    auto refuse = [](const char* option, const std::string& why) {
      throw CLI::ValidationError(option, why);
    };
    if (!(std::isfinite(options.minHz) && options.minHz > 0)) refuse("--min-hz", "must be a pitch above 0 Hz");
    if (!(std::isfinite(options.maxHz) && options.maxHz > options.minHz)) {
      refuse("--max-hz", "must be a pitch above --min-hz");
    }
    if (!(options.minConfidence >= 0 && options.minConfidence <= 1)) {
      refuse("--min-confidence", "must lie between 0 and 1");
    }
    if (!(options.extendConfidence >= 0 && options.extendConfidence <= 1)) {
      refuse("--extend-confidence", "must lie between 0 and 1");
    }
    if (!(std::isfinite(options.aboveBackgroundDb) && options.aboveBackgroundDb >= 0)) {
      refuse("--above-background", "must be 0 dB or more");
    }
    if (!(std::isfinite(options.maxBelowLoudestDb) && options.maxBelowLoudestDb >= 0)) {
      refuse("--max-below-loudest", "must be 0 dB or more");
    }
  });
  bool dump = false;
  app.add_flag("--dump", dump,
               "print each frame's raw estimate (Hz, confidence, level dB) and the kept pitch")
      ->excludes(fromPitch);
  int threads = 0;
  apps::AddThreadsOption(app, &threads);
  return shell::ToolMain(app, argc, argv, [&] {
    if (!givenPitch.empty()) {
      if (noisePath.empty()) noisePath = shell::ReplaceExtension(givenPitch, ".noise");
    }
    if (output.empty()) output = shell::ReplaceExtension(input, ".dat");
    if (noisePath.empty() && !noNoise) {
      // Beside a device or FIFO (-o /dev/stdout) there is no file to name
      // after the pitch track.
      struct stat st;
      if (output.rfind("/dev/", 0) == 0 || output.rfind("/proc/", 0) == 0 ||
          (::stat(output.c_str(), &st) == 0 && !S_ISREG(st.st_mode))) {
        throw std::runtime_error(output + " is not a regular file, so the unvoiced-sound track has no "
                                 "name beside it: name it with --noise PATH, or leave it out with --no-noise");
      }
      noisePath = shell::ReplaceExtension(output, ".noise");
    }
    if (givenPitch.empty()) {
      shell::RefuseOutputsOverInputs({output, noNoise ? std::string() : noisePath}, {input});
    } else {
      shell::RefuseOutputsOverInputs({noisePath}, {input, givenPitch});
    }
    // The sound is read a piece at a time, twice (the noise track needs the
    // gated pitch, which needs every frame's level), so that no length of
    // input is held whole.
    std::size_t samples = 0;
    auto readSound = [&](const std::function<void(std::span<const float>)>& take) {
      const std::unique_ptr<voice::MonoSoundStream> sound =
          voice::OpenMonoSoundStream(input, formats::kSampleRate);
      std::vector<float> piece;
      samples = 0;
      for (;;) {
        piece.clear();
        if (!sound->Read(&piece)) break;
        samples += piece.size();
        take(piece);
      }
    };
    std::vector<std::uint16_t> pitch;
    // Not into the track itself when it goes to standard output.
    std::FILE* report = shell::ReportStream({givenPitch.empty() ? output : std::string(),
                                             noNoise ? std::string() : noisePath});
    if (givenPitch.empty()) {
      voice::PitchStream pitchStream(threads);
      readSound([&](std::span<const float> piece) { pitchStream.Add(piece); });
      // The estimates go once gated: the noise pass holds only its frames.
      const std::vector<voice::PitchEstimate> estimates = pitchStream.Finish();
      pitch = voice::GatePitch(estimates, options);
      if (dump) {
        for (std::size_t n = 0; n < pitch.size(); ++n) {
          std::fprintf(report, "%zu %.2f %.3f %.1f %u\n", n, estimates[n].hz, estimates[n].confidence,
                       estimates[n].levelDb, pitch[n]);
        }
      }
    } else {
      pitch = formats::DecodePitchTrack(shell::ReadInput(givenPitch, formats::kMaxPitchTrackBytes));
    }
    std::size_t noiseFrames = 0;
    std::vector<formats::NoiseFrame> noise;
    if (!noNoise) {
      voice::UnvoicedOptions unvoiced;
      unvoiced.minLevelDb = options.minLevelDb;
      unvoiced.maxBelowLoudestDb = options.maxBelowLoudestDb;
      voice::UnvoicedStream unvoicedStream(pitch, unvoiced, threads);
      readSound([&](std::span<const float> piece) { unvoicedStream.Add(piece); });
      // A track of another sound (or of another length) would give frames
      // that belong to nothing.
      if (!givenPitch.empty() && pitch.size() != samples / formats::kFrameSamples) {
        throw std::runtime_error(givenPitch + " has " + std::to_string(pitch.size()) + " frames, " + input +
                                 " " + std::to_string(samples / formats::kFrameSamples) +
                                 ": not its pitch track");
      }
      noise = unvoicedStream.Finish();
      for (const formats::NoiseFrame& f : noise) noiseFrames += f.noise;
    }
    // Both tracks (with --from-pitch the noise track alone), all or none,
    // once both are made (so a device or pipe gets nothing of a failed run),
    // each encoded a piece at a time from what is held, not whole beside it.
    std::unique_ptr<shell::StreamedOutput> outputs;
    if (givenPitch.empty()) {
      outputs = std::make_unique<shell::StreamedOutput>(output, std::span<const std::uint8_t>());
      formats::WritePitchTrack(pitch, [&](std::span<const std::uint8_t> bytes) { outputs->Append(bytes); });
    }
    if (!noNoise) formats::WriteNoiseTrack(noise, shell::StreamInto(&outputs, noisePath));
    if (outputs) outputs->Commit();
    if (!givenPitch.empty()) {
      std::fprintf(report, "%s: %zu unvoiced frames to play as noise -> %s\n", input.c_str(), noiseFrames,
                   noisePath.c_str());
      return shell::kExitSuccess;
    }
    std::size_t voiced = 0;
    unsigned lowest = 0, highest = 0;
    for (std::uint16_t p : pitch) {
      if (p == 0) continue;
      lowest = voiced == 0 ? p : std::min<unsigned>(lowest, p);
      highest = std::max<unsigned>(highest, p);
      ++voiced;
    }
    std::fprintf(report, "%s: %zu frames, %zu voiced (%u-%u Hz) -> %s\n", input.c_str(), pitch.size(),
                 voiced, lowest, highest, output.c_str());
    if (!noNoise) {
      std::fprintf(report, "%s: %zu unvoiced frames to play as noise -> %s\n", input.c_str(), noiseFrames,
                   noisePath.c_str());
    }
    return shell::kExitSuccess;
  });
}
