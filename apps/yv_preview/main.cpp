// yv_preview: plays a converter result (".bin") on the YM2413 emulation and
// writes what the chip sings as a 44100 Hz mono 16-bit WAV.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <future>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "formats/resultfile.h"
#include "formats/wav.h"
#include "shell/toolmain.h"
#include "voice/audio/audiofile.h"
#include "voice/chip/previewrender.h"
#include "voice/chip/recordinglevel.h"
#include "voice/chip/resultprogram.h"
#include "apps/common/playoptions.h"

int main(int argc, char** argv) {
  CLI::App app{
      "Renders a korvel result (.bin) with the YM2413 emulation: per 1/60 s frame the\n"
      "tone's custom instrument at the frame's pitch on channel 0, the variant's faster\n"
      "copy on channel 1, gains as 3 dB volume steps below the loudest frame."};
  std::string input, output, recording;
  app.add_option("result", input, "korvel's result file")->required();
  app.add_option("-o,--output", output, "preview WAV (default: result name + _preview.wav)");
  app.add_option("--recording", recording,
                 "the tone recording the table was built from: plays the result at the\n"
                 "input's loudness, for comparisons with it (without it the preview is the\n"
                 "chip's own output: what yv_render plays of the VGM yv_vgm exports)");
  std::string chipOutput;
  app.add_option("--chip-output", chipOutput,
                 "with --recording: also write the chip's own output here (the preview\n"
                 "without --recording), from the same rendering")
      ->needs("--recording");
  apps::PlayOptions play;
  apps::AddPlayOptions(app, &play);
  return shell::ToolMain(app, argc, argv, [&] {
    if (output.empty()) output = shell::ReplaceExtension(input, "_preview.wav");
    if (chipOutput == output) throw std::runtime_error("--chip-output names the preview's own file");
    shell::RefuseOutputsOverInputs({output, chipOutput},
                                   {input, recording, apps::NoiseTrackPath(input, play.noise)});
    const apps::PlayedResult played = apps::ReadPlayedResult(input, play);
    const std::vector<formats::FrameChoice>& frames = played.frames;
    const voice::MappingSettings settings = voice::SettingsForResult(frames);
    // The recording's level (its tones played again) is measured beside the
    // program's making; its faults are still told before the program's.
    std::future<double> recordingGain = std::async(std::launch::async | std::launch::deferred, [&] {
      return recording.empty() ? 0.0
                               : voice::RecordingGain(shell::ReadInput(recording, voice::kMaxRecordingBytes),
                                                      recording, *play.toneSet);
    });
    // Without the recording the preview is the chip's own output, sample for
    // sample what yv_render plays of the VGM that yv_vgm exports. It is
    // written as it is rendered, a piece at a time, whatever its length.
    ym2413::WriteSequence program;
    try {
      program = apps::PlayedProgram(played, play);
    } catch (...) {
      recordingGain.get();
      throw;
    }
    double scale = 1.0;
    const double gain = recordingGain.get();
    if (!recording.empty()) {
      // PreviewScale is for RenderPreview's unit (a chip unit is 1/32768).
      scale = voice::PreviewScale(gain, settings.referenceGain) * (510.0 / 32768.0);
    }
    const std::vector<std::uint8_t> header = formats::Wav16Header(44100, program.samples);
    shell::StreamedOutput outputs(output, header);
    // One rendering for both levels: the chip's own as it is.
    const std::size_t chipFile = chipOutput.empty() ? 0 : outputs.AddFile(chipOutput, header);
    std::size_t clipped = 0;
    std::vector<float> scaled;
    std::vector<std::uint8_t> bytes;
    voice::StreamAsPlayed(program, [&](std::span<const float> sound) {
      if (!chipOutput.empty()) {
        bytes.clear();
        formats::AppendWav16Samples(voice::ToInt16(sound), &bytes);
        outputs.Append(chipFile, bytes);
      }
      scaled.assign(sound.begin(), sound.end());
      for (float& s : scaled) {
        if (scale != 1.0) s = static_cast<float>(s * scale);
        clipped += std::abs(s) > 32767.0f / 32768.0f;
      }
      bytes.clear();
      formats::AppendWav16Samples(voice::ToInt16(scaled), &bytes);
      outputs.Append(bytes);
    });
    outputs.Commit();
    // Not into the written file when it goes to standard output.
    std::FILE* report = shell::ReportStream({output, chipOutput});
    std::fprintf(report, "%s: %zu frames -> %s (%.2f s, level %s, %zu samples clipped, unvoiced frames %s)\n",
                 input.c_str(), frames.size(), output.c_str(),
                 static_cast<double>(frames.size()) / 60.0,
                 recording.empty() ? "the chip's own" : "as the result says", clipped,
                 played.noisePath.empty() ? "silent" : ("as noise from " + played.noisePath).c_str());
    if (!chipOutput.empty()) {
      std::fprintf(report, "%s: the chip's own level -> %s\n", input.c_str(), chipOutput.c_str());
    }
    return shell::kExitSuccess;
  });
}
