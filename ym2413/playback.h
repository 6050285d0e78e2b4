// Playing timed register writes on the chip and delivering the sound at a
// standard sample rate: the one path from a schedule of writes to audio.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "ym2413/timedwrites.h"

namespace ym2413 {

// One channel at full volume peaks at this output level (-6.02 dBFS): the
// output is the chip's mixed units divided by twice their channel full scale.
inline constexpr double kOutputPerUnit = 1.0 / 510.0;

// Runs a chip at masterClockHz from power-on. A write at output sample t
// takes effect before chip sample round(t * chipRate / outputRate); writes of
// one instant follow one another as fast as the chip accepts them (104
// master clocks apart, about 1.44 chip samples). The chip's output is
// converted to outputRate (libsoxr, very high quality) and cut or padded with
// silence to `samples` output samples. `writes` must be in time order.
// Throws std::runtime_error if the rates cannot be converted.
std::vector<float> RenderWrites(std::span<const TimedWrite> writes, std::uint64_t samples,
                                double masterClockHz, double outputRate = 44100.0);

// The same performance delivered a piece at a time, for one too long to
// hold: nextWrite fills in the next write and returns true, or returns false
// when there are no more (writes in time order; those after `samples` are
// not asked for); sink receives the output in order, `samples` in all, in
// pieces of at most a few thousand. Memory stays that of a piece, whatever
// the length. The samples are RenderWrites' exactly.
void StreamWrites(const std::function<bool(TimedWrite*)>& nextWrite, std::uint64_t samples,
                  double masterClockHz, double outputRate,
                  const std::function<void(std::span<const float>)>& sink);

}  // namespace ym2413
