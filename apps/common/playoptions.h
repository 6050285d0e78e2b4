// How yv_preview and yv_vgm play a result: the write timing, the tone set
// and the unvoiced-sound track, given alike to both, and the result read
// with the track those options find for it.
#pragma once

#include <CLI/CLI.hpp>

#include <string>
#include <vector>

#include "apps/common/noiseoption.h"
#include "apps/common/timingoption.h"
#include "apps/common/tonesetoption.h"
#include "formats/noisetrack.h"
#include "formats/resultfile.h"
#include "shell/toolmain.h"
#include "voice/chip/resultprogram.h"

namespace apps {

struct PlayOptions {
  voice::WriteTiming timing = voice::WriteTiming::kPeriodStarts;
  const tonerecording::ToneSet* toneSet = nullptr;
  NoiseOption noise;
};

inline void AddPlayOptions(CLI::App& app, PlayOptions* options) {
  AddWriteTimingOption(app, &options->timing);
  AddToneSetOption(app, &options->toneSet);
  AddNoiseOption(app, &options->noise);
}

struct PlayedResult {
  std::vector<formats::FrameChoice> frames;
  std::vector<formats::NoiseFrame> noise;  // empty: none
  std::string noisePath;                   // the track's file; empty: none
};

// Reads the result at `input` and the track the options give it (see
// LoadNoiseTrack). Throws std::runtime_error naming the file at fault.
inline PlayedResult ReadPlayedResult(const std::string& input, const PlayOptions& options) {
  PlayedResult played;
  played.frames = formats::DecodeResults(shell::ReadInput(input, formats::kMaxResultFileBytes));
  played.noise = LoadNoiseTrack(input, played.frames, options.noise, &played.noisePath);
  return played;
}

// The result's write sequence as the options ask it to play.
inline ym2413::WriteSequence PlayedProgram(const PlayedResult& played, const PlayOptions& options) {
  return voice::ProgramForResult(played.frames, options.timing, played.noise, *options.toneSet);
}

}  // namespace apps
