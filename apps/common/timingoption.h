// The option by which yv_preview and yv_vgm choose when frame changes are
// written.
#pragma once

#include <CLI/CLI.hpp>

#include "voice/chip/resultprogram.h"

namespace apps {

// Adds --at-frame-starts to app; *timing stays kPeriodStarts unless it is given.
inline void AddWriteTimingOption(CLI::App& app, voice::WriteTiming* timing) {
  *timing = voice::WriteTiming::kPeriodStarts;
  app.add_flag_callback(
      "--at-frame-starts", [timing] { *timing = voice::WriteTiming::kFrameStarts; },
      "apply every frame's writes at its start (in the VGM: one 0x62 per frame)\n"
      "instead of at the tone's next period start; frame changes may click");
}

}  // namespace apps
