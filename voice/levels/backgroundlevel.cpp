/*
 * Selects one quantile of the levels without a full sort, and gives the caller's `none` when that
 * cannot stand for a background.
 */
#include "voice/levels/backgroundlevel.h"

#include <algorithm>

namespace voice {

double BackgroundLevelDb(std::vector<double> levels, std::size_t frames, double share,
                         double silenceShare, double none) {
  // The size check comes first because the unsigned subtraction would otherwise wrap.
  if (levels.empty() || levels.size() > frames ||
      static_cast<double>(frames - levels.size()) >= silenceShare * static_cast<double>(frames)) {
    return none;
  }
  const double loudest = *std::max_element(levels.begin(), levels.end());
  // Rounds down: 11 levels at share 0.25 give index 2.
  const auto at = static_cast<std::ptrdiff_t>(share * static_cast<double>(levels.size() - 1));
  std::nth_element(levels.begin(), levels.begin() + at, levels.end());
  const double background = levels[static_cast<std::size_t>(at)];
  return background > loudest - kRoomBelowLoudestDb ? none : background;
}

}  // namespace voice
