// Where within a frame a noise begins: a stop's burst comes out of its
// closure at any instant, not on a frame's start, and a frame is 1/60 s,
// about the whole length of a burst.
#pragma once

#include <span>

namespace voice {

// The onset is the start of the first block of kBurstOnsetBlock samples
// whose energy of the first difference (the noise's upper bands, over a
// room's hum or a closure's murmur) reaches kBurstOnsetShare of the
// frame's strongest block: 0 for a frame that sounds from its start, a
// multiple of the block (and of the noise track's onset unit) otherwise.
inline constexpr int kBurstOnsetBlock = 28;
inline constexpr double kBurstOnsetShare = 0.125;
int BurstOnset(std::span<const float> frame);

}  // namespace voice
