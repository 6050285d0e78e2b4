// yv_quality: how near the preview sounds to the input, frame by frame, as a
// log-spectral distance, next to baselines: silence, a single fixed tone (a
// sine at the tracked pitch with the input's loudness) and, given the result,
// one chip tone throughout (the conversion's pitch and gain, its most used
// tone in every frame), which shows what choosing a tone per frame brings.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <stdexcept>
#include <string>

#include "formats/pitchtrack.h"
#include "formats/wav.h"
#include "shell/toolmain.h"
#include "voice/audio/audiofile.h"
#include "voice/pitch/pitchtracker.h"
#include "voice/chip/previewrender.h"
#include "voice/chip/recordinglevel.h"
#include "voice/recording/tonesetoption.h"
#include "formats/resultfile.h"
#include "voice/chip/resultprogram.h"
#include "resample/resample.h"
#include "voice/quality/spectraldistance.h"

namespace {

struct Means {
  double active = 0;
  double voiced = 0;
};

// Over the frames both d and the masks cover.
Means MeanOver(const std::vector<double>& d, const std::vector<bool>& active,
               const std::vector<bool>& voiced) {
  double sa = 0, sv = 0;
  std::size_t na = 0, nv = 0;
  for (std::size_t n = 0; n < std::min(d.size(), active.size()); ++n) {
    if (active[n]) sa += d[n], ++na;
    if (voiced[n]) sv += d[n], ++nv;
  }
  return {na ? sa / static_cast<double>(na) : 0, nv ? sv / static_cast<double>(nv) : 0};
}

std::vector<float> At44100(const std::string& path) {
  const voice::MonoAudio audio =
      voice::DecodeMonoAudio(shell::ReadInput(path, voice::kMaxSoundFileBytes), path);
  return resample::Resample(audio.samples, audio.sampleRate, formats::kSampleRate);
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
  voice::AddToneSetOption(app, &toneSet);
  return shell::ToolMain(app, argc, argv, [&] {
    if (pitchPath.empty()) pitchPath = shell::ReplaceExtension(input, ".dat");
    shell::RefuseOutputsOverInputs({csvPath, baselinePath},
                                   {input, preview, pitchPath, resultPath, recordingPath});
    const std::vector<float> x = At44100(input);
    const std::vector<float> y = At44100(preview);
    // Every figure is per frame of the input; the preview must cover them all.
    const std::size_t frames = x.size() / formats::kFrameSamples;
    if (frames == 0) throw std::runtime_error(input + ": not one whole 1/60 s frame to compare");
    if (y.size() / formats::kFrameSamples < frames) {
      throw std::runtime_error(preview + ": " + std::to_string(y.size() / formats::kFrameSamples) +
                               " frames, fewer than the input's " + std::to_string(frames) +
                               ": not a preview of this input");
    }
    const std::vector<std::uint16_t> pitch =
        formats::DecodePitchTrack(shell::ReadInput(pitchPath, formats::kMaxPitchTrackBytes));
    const std::vector<float> silence(x.size(), 0.0f);
    const std::vector<float> tone = voice::FixedToneBaseline(x, pitch);

    const std::vector<double> dPreview = voice::LogSpectralDistance(x, y);
    const std::vector<double> dSilence = voice::LogSpectralDistance(x, silence);
    const std::vector<double> dTone = voice::LogSpectralDistance(x, tone);
    const std::vector<double> levels = voice::FrameLevelsDb(x);
    std::vector<double> dChipTone;
    int chipTone = -1;
    if (!resultPath.empty()) {
      std::vector<formats::FrameChoice> choices =
          formats::DecodeResults(shell::ReadInput(resultPath, formats::kMaxResultFileBytes));
      std::map<int, int> uses;
      for (const formats::FrameChoice& f : choices) {
        if (f.gain > 0 && f.pitch > 0) ++uses[f.tone];
      }
      chipTone = uses.empty() ? 0 : std::max_element(uses.begin(), uses.end(), [](auto a, auto b) {
                                      return a.second < b.second;
                                    })->first;
      for (formats::FrameChoice& f : choices) {
        f.tone = chipTone;
        f.variant = 0;
      }
      std::vector<float> fixed = voice::RenderPreview(voice::ProgramForResult(
          choices, voice::WriteTiming::kPeriodStarts, {}, *toneSet), 44100);
      double scale;
      if (!recordingPath.empty()) {
        scale = voice::PreviewScale(
            voice::RecordingGain(shell::ReadInput(recordingPath, voice::kMaxRecordingBytes),
                                 recordingPath, *toneSet),
            voice::SettingsForResult(choices).referenceGain);
      } else {
        // Without the recording, bring it to the preview's overall level,
        // wherever the preview's level came from.
        double a = 0, b = 0;
        for (float v : fixed) a += double{v} * v;
        for (float v : y) b += double{v} * v;
        scale = a > 0 ? std::sqrt(b / a) : 1.0;
      }
      for (float& v : fixed) v = static_cast<float>(v * scale);
      dChipTone = voice::LogSpectralDistance(x, fixed);
    }

    double loudest = -200;
    for (std::size_t n = 0; n < frames; ++n) loudest = std::max(loudest, levels[n]);
    std::vector<bool> active(frames), voiced(frames);
    std::size_t na = 0, nv = 0;
    for (std::size_t n = 0; n < frames; ++n) {
      active[n] = levels[n] > -200 && levels[n] >= loudest - 40.0;
      voiced[n] = n < pitch.size() && pitch[n] > 0;
      na += active[n];
      nv += voiced[n];
    }

    // The files first, all or none: the figures are printed only once they
    // are written.
    shell::Outputs outputs;
    if (!csvPath.empty()) {
      std::string csv = "frame,level_db,pitch,active,lsd_preview,lsd_silence,lsd_fixed_tone";
      csv += chipTone >= 0 ? ",lsd_chip_tone\n" : "\n";
      char line[200];
      for (std::size_t n = 0; n < frames; ++n) {
        std::snprintf(line, sizeof line, "%zu,%.2f,%u,%d,%.3f,%.3f,%.3f", n, levels[n],
                      n < pitch.size() ? pitch[n] : 0u, active[n] ? 1 : 0, dPreview[n],
                      dSilence[n], dTone[n]);
        csv += line;
        if (chipTone >= 0) {
          std::snprintf(line, sizeof line, ",%.3f", n < dChipTone.size() ? dChipTone[n] : 0.0);
          csv += line;
        }
        csv += "\n";
      }
      outputs.Add(csvPath, std::vector<std::uint8_t>(csv.begin(), csv.end()));
    }
    if (!baselinePath.empty()) {
      outputs.Add(baselinePath, formats::Wav16Bytes(formats::kSampleRate, voice::ToInt16(tone)));
    }
    outputs.Commit();

    const Means p = MeanOver(dPreview, active, voiced);
    const Means s = MeanOver(dSilence, active, voiced);
    const Means t = MeanOver(dTone, active, voiced);
    std::printf("frames %zu, active %zu, voiced %zu\n", frames, na, nv);
    auto row = [](const std::string& label, Means m) {
      std::printf("  %-46s %6.2f   %6.2f\n", label.c_str(), m.active, m.voiced);
    };
    std::printf("%-48s active   voiced\n", "mean log-spectral distance to the input (dB)");
    row("preview", p);
    row("silence (baseline)", s);
    row("fixed sine at pitch and loudness (baseline)", t);
    if (chipTone >= 0) {
      row("one chip tone, h " + std::to_string(chipTone) + ", throughout (baseline)",
          MeanOver(dChipTone, active, voiced));
    }

    // Does the preview sing at the voice's pitch? Track it as the input was
    // tracked and compare on frames where both have a pitch.
    const std::vector<std::uint16_t> previewPitch = voice::TrackPitch(y);
    std::vector<double> cents;
    for (std::size_t n = 0; n < frames && n < pitch.size() && n < previewPitch.size(); ++n) {
      if (pitch[n] > 0 && previewPitch[n] > 0) {
        cents.push_back(std::abs(1200.0 * std::log2(static_cast<double>(previewPitch[n]) / pitch[n])));
      }
    }
    std::sort(cents.begin(), cents.end());
    if (cents.empty()) {
      std::printf("preview pitch: no frame where both the input and the preview have a pitch\n");
    } else {
      const auto within = std::count_if(cents.begin(), cents.end(), [](double c) { return c <= 50; });
      std::printf("preview pitch vs the input's pitch track: %zu frames both voiced, median %.1f "
                  "cents off, %.0f%% within 50 cents\n",
                  cents.size(), cents[cents.size() / 2],
                  100.0 * static_cast<double>(within) / static_cast<double>(cents.size()));
    }
    return shell::kExitSuccess;
  });
}
