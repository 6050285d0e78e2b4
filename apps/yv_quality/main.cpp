// yv_quality: how near the preview sounds to the input, frame by frame, as a
// log-spectral distance, next to baselines: silence, a single fixed tone (a
// sine at the tracked pitch with the input's loudness) and, given the result,
// one chip tone throughout (the conversion's pitch and gain, its most used
// tone in every frame), which shows what choosing a tone per frame brings.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <functional>
#include <future>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "formats/pitchtrack.h"
#include "formats/wav.h"
#include "apps/common/threadsoption.h"
#include "shell/toolmain.h"
#include "voice/audio/audiofile.h"
#include "voice/chip/recordinglevel.h"
#include "apps/common/tonesetoption.h"
#include "formats/resultfile.h"
#include "voice/audio/soundinput.h"
#include "voice/quality/chiptone.h"
#include "voice/quality/qualityfigures.h"
#include "voice/quality/spectraldistance.h"

namespace {

// A sound file at 44100 Hz, read from its start a piece at a time.
std::function<voice::SampleReader()> SoundReader(const std::string& path) {
  return [path] {
    std::shared_ptr<voice::MonoSoundStream> stream = voice::OpenMonoSoundStream(path, formats::kSampleRate);
    return voice::SampleReader([stream](std::vector<float>* out) { return stream->Read(out); });
  };
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{
      "Per-frame log-spectral distance (dB, 2048-point Hann window per 1/60 s frame,\n"
      "50-8000 Hz, floor -90 dB) between the input and the preview, and between the\n"
      "input and two baselines: silence, and a fixed sine at the tracked pitch with the\n"
      "input's loudness. Means are over active frames (within 40 dB of the loudest)\n"
      "and over voiced frames (pitch > 0)."};
  std::string input, preview, pitchPath, csvPath, baselinePath;
  app.add_option("input", input, "the converted WAV")->required();
  app.add_option("preview", preview, "the preview WAV")->required();
  app.add_option("--pitch", pitchPath, "pitch track (default: input with .dat)");
  app.add_option("--csv", csvPath, "write per-frame figures here");
  int threads = 0;
  apps::AddThreadsOption(app, &threads, "--threads", "threads that analyse, this one included");
  app.add_option("--baseline-wav", baselinePath, "write the fixed-tone baseline here");
  std::string resultPath, recordingPath;
  app.add_option("--result", resultPath,
                 "korvel's result: adds a third baseline, one chip tone throughout (the\n"
                 "result's most used tone, variant 0, with its pitch and gain per frame)");
  app.add_option("--recording", recordingPath,
                 "the tone recording, to play that baseline at the input's level as\n"
                 "yv_preview does (without it, it is brought to the preview's level)")
      ->needs("--result");
  const tonerecording::ToneSet* toneSet = nullptr;
  apps::AddToneSetOption(app, &toneSet);
  return shell::ToolMain(app, argc, argv, [&] {
    if (pitchPath.empty()) pitchPath = shell::ReplaceExtension(input, ".dat");
    shell::RefuseOutputsOverInputs({csvPath, baselinePath},
                                   {input, preview, pitchPath, resultPath, recordingPath});
    // The sounds are read a piece at a time (each more than once), so that
    // no length of input is held whole; opened here first, so that an input
    // that is no sound file is told before anything else is read.
    voice::QualitySources sources;
    sources.input = SoundReader(input);
    sources.preview = SoundReader(preview);
    sources.input();
    sources.preview();
    const std::vector<std::uint16_t> pitch =
        formats::DecodePitchTrack(shell::ReadInput(pitchPath, formats::kMaxPitchTrackBytes));
    sources.pitch = pitch;
    std::vector<formats::FrameChoice> result;
    // The recording's level (its tones played again) is measured beside the
    // first passes over the sounds, which do not need it; its faults are
    // still told before theirs.
    std::shared_future<double> recordingGain;
    int chipTone = -1;
    if (!resultPath.empty()) {
      result = formats::DecodeResults(shell::ReadInput(resultPath, formats::kMaxResultFileBytes));
      if (!recordingPath.empty()) {
        // (--threads 1: no thread; measured when first asked for.)
        const std::launch how = threads == 1 ? std::launch::deferred : std::launch::async | std::launch::deferred;
        recordingGain = std::async(how, [&] {
          return voice::RecordingGain(shell::ReadInput(recordingPath, voice::kMaxRecordingBytes),
                                      recordingPath, *toneSet);
        });
      }
      chipTone = voice::MostUsedTone(result);
      sources.chipTone = [&](std::size_t frames) {
        return voice::StreamChipToneBaseline(result, frames, *toneSet);
      };
      // Without the recording it is brought to the preview's level.
      if (recordingGain.valid()) {
        sources.chipToneScale = [&](std::size_t frames) {
          return voice::ChipToneScale(result, frames, recordingGain.get());
        };
      }
    }
    // The files, all or none: the fixed-tone baseline as it is made, the
    // CSV at the end; the figures are printed only once they are written.
    std::unique_ptr<shell::StreamedOutput> outputs;
    std::vector<std::uint8_t> bytes;
    if (!baselinePath.empty()) {
      sources.toneBegins = [&](std::size_t samples) {
        outputs = std::make_unique<shell::StreamedOutput>(baselinePath,
                                                          formats::Wav16Header(formats::kSampleRate, samples));
      };
      sources.tone = [&](std::span<const float> samples) {
        bytes.clear();
        formats::AppendWav16Samples(voice::ToInt16(samples), &bytes);
        outputs->Append(bytes);
      };
    }
    voice::QualityFigures q;
    try {
      try {
        q = voice::MeasureQualityStreamed(sources, threads);
      } catch (...) {
        if (recordingGain.valid()) recordingGain.get();
        throw;
      }
    } catch (const std::invalid_argument& e) {
      // Which file: the input has no whole frame, or the preview too few.
      const std::string why = e.what();
      throw std::runtime_error((why.find("preview") != std::string::npos
                                    ? preview + ": " + why + ": not a preview of this input"
                                    : input + ": " + why));
    }
    if (!csvPath.empty()) {
      // Written a piece at a time from the figures, not made whole beside them.
      const auto put = shell::StreamInto(&outputs, csvPath);
      voice::WriteQualityCsv(q, pitch, [&put](std::string_view piece) {
        put({reinterpret_cast<const std::uint8_t*>(piece.data()), piece.size()});
      });
    }
    if (outputs) outputs->Commit();

    // Not into a written file when it goes to standard output.
    std::FILE* report = shell::ReportStream({csvPath, baselinePath});
    std::fprintf(report, "frames %zu, active %zu, voiced %zu\n", q.frames, q.activeFrames, q.voicedFrames);
    auto row = [report](const std::string& label, voice::QualityMeans m) {
      std::fprintf(report, "  %-46s %6.2f   %6.2f\n", label.c_str(), m.active, m.voiced);
    };
    std::fprintf(report, "%-48s active   voiced\n", "mean log-spectral distance to the input (dB)");
    row("preview", q.previewMean);
    row("silence (baseline)", q.silenceMean);
    row("fixed sine at pitch and loudness (baseline)", q.fixedToneMean);
    if (q.hasChipTone) {
      row("one chip tone, h " + std::to_string(chipTone) + ", throughout (baseline)", q.chipToneMean);
    }
    if (q.bothVoiced == 0) {
      std::fprintf(report, "preview pitch: no frame where both the input and the preview have a pitch\n");
    } else {
      std::fprintf(report, "preview pitch vs the input's pitch track: %zu frames both voiced, median %.1f "
                   "cents off, %.0f%% within 50 cents\n",
                   q.bothVoiced, q.medianCentsOff, 100.0 * q.shareWithin);
    }
    return shell::kExitSuccess;
  });
}
