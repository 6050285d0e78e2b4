// Tone sets measured against the named ones (recordingvoice.h) while the
// default was chosen; toneset_eval offers both.
#pragma once

#include <vector>

#include "voice/recording/toneset.h"

namespace tonesetbench {

const std::vector<const tonerecording::ToneSet*>& Candidates();

}  // namespace tonesetbench
