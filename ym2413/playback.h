// Playing timed register writes on the chip and delivering the sound at a
// standard sample rate: the one path from a schedule of writes to audio.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "ym2413/timedwrites.h"

namespace ym2413 {

// One channel at full volume peaks at this output level (-6.02 dBFS): the
// output is the chip's mixed units divided by twice their channel full scale.
inline constexpr double kOutputPerUnit = 1.0 / 510.0;

// The chip takes a write as an address and then a data byte, and needs time
// after each (12 and 84 master clocks at least) before the next. Writes of
// one instant therefore land one after another, not at once: the references
// put the key-on that ends ten setup writes 14 chip samples late, and the
// staggered key-ons of a nine-channel chord fit 101..107 clocks a write.
inline constexpr std::uint64_t kCyclesPerSample = 72;
inline constexpr std::uint64_t kWriteCycles = 104;
// The chip sample, counted from the instant, before which the k-th of the
// writes of one instant takes effect (the first at once), when the chip is
// not still taking earlier writes. (A write to the registers of channels
// 0-5 in a sample's last clocks reaches those channels a sample later:
// playback.cpp.)
constexpr std::uint64_t WriteLanding(std::size_t k) { return k * kWriteCycles / kCyclesPerSample; }

// Runs a chip at masterClockHz from power-on. A write at output sample t
// takes effect before chip sample round(t * chipRate / outputRate); writes of
// one instant follow one another as fast as the chip accepts them
// (kWriteCycles apart, about 1.44 chip samples). The chip's output is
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
