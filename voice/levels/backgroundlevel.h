// The level of a recording's background: a room's hum and hiss between a
// person's words, which no analysis should take for voice or noise.
//
// It is the `share` quantile of the levels of the frames that are not
// digital silence. A recording with `silenceShare` of its frames or more
// digitally silent (as synthesizers speak) has no background, since its
// quietest frames are sounds: the answer is then `none`, as it is when no
// frame has a level, and when that quantile lies within kRoomBelowLoudestDb
// of the loudest level: that is no room but sound throughout (a held vowel,
// a long hiss, a steady tone), which the background would silence whole.
#pragma once

#include <cstddef>
#include <vector>

namespace voice {

inline constexpr double kRoomBelowLoudestDb = 10.0;

// `levels`: the dB levels of the frames that are not digital silence (taken
// by value: reordered); `frames`: all frames, silent ones included.
double BackgroundLevelDb(std::vector<double> levels, std::size_t frames, double share,
                         double silenceShare, double none);

}  // namespace voice
