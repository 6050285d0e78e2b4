// The options by which yv_preview and yv_vgm find the unvoiced-sound track:
// beside the result (same name, .noise) when it is there, another with
// --noise, none with --no-noise; --no-harmonics keeps its noise but leaves
// out the harmonics it lists for voiced frames.
#pragma once

#include <CLI/CLI.hpp>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "formats/noisetrack.h"
#include "formats/resultfile.h"
#include "shell/toolmain.h"
#include "voice/chip/rhythmnoise.h"

namespace apps {

struct NoiseOption {
  std::string path;
  bool none = false;
  bool noHarmonics = false;
};

inline void AddNoiseOption(CLI::App& app, NoiseOption* option) {
  app.add_option("--noise", option->path,
                 "unvoiced-sound track from yv_pitch (default: the result's name with .noise,\n"
                 "when that file exists): its unvoiced frames play as rhythm-section noise");
  app.add_flag("--no-noise", option->none, "play unvoiced frames as silence")->excludes("--noise");
  app.add_flag("--no-harmonics", option->noHarmonics,
               "leave out the track's upper harmonics of voiced frames (their channels stay off)");
}

// The track to play with `frames` (empty: none), and in `used` the file it
// came from. Throws std::runtime_error naming the file when it cannot be
// read, is not a valid track or cannot belong to the result; a missing
// default file means no track.
inline std::vector<formats::NoiseFrame> LoadNoiseTrack(const std::string& resultPath,
                                                       std::span<const formats::FrameChoice> frames,
                                                       const NoiseOption& option,
                                                       std::string* used) {
  used->clear();
  if (option.none) return {};
  std::string path = option.path;
  if (path.empty()) {
    path = shell::ReplaceExtension(resultPath, ".noise");
    if (!std::filesystem::exists(path)) return {};
  }
  try {
    std::vector<formats::NoiseFrame> track = formats::DecodeNoiseTrack(shell::ReadInput(
        path, formats::kNoiseHeaderBytes + std::int64_t{formats::kNoiseRecordBytes} *
                                               static_cast<std::int64_t>(frames.size())));
    voice::CheckNoiseTrackFitsResult(track, frames);
    if (option.noHarmonics) {
      for (formats::NoiseFrame& f : track) f.peaks = {};
    }
    *used = path;
    return track;
  } catch (const std::runtime_error& e) {
    const std::string what = e.what();
    throw std::runtime_error(what.rfind(path, 0) == 0 ? what : path + ": " + what);
  }
}

}  // namespace apps
