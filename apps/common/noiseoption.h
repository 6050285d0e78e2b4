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

// The file the track is read from: --noise, or the result's name with
// .noise when that file exists; "" for none. An output must not be it.
inline std::string NoiseTrackPath(const std::string& resultPath, const NoiseOption& option) {
  if (option.none) return {};
  if (!option.path.empty()) return option.path;
  std::string path = shell::ReplaceExtension(resultPath, ".noise");
  return std::filesystem::exists(path) ? path : std::string();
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
  const std::string path = NoiseTrackPath(resultPath, option);
  if (path.empty()) return {};
  try {
    // Bounded by the longest result, so that a track longer than this one's
    // is told as such rather than by its size.
    std::vector<formats::NoiseFrame> track = formats::DecodeNoiseTrack(shell::ReadInput(
        path, formats::kNoiseHeaderBytes + std::int64_t{formats::kNoiseRecordBytes} * formats::kMaxFrames));
    if (track.size() > frames.size()) {
      throw std::runtime_error(std::to_string(track.size()) + " frames, more frames than the result's " +
                               std::to_string(frames.size()) + ": not made from the same sound");
    }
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
