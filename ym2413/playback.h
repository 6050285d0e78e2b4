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
// Within its 72 clocks a sample, the chip works its operator slots one after
// another, and a channel register takes a write only when that channel's
// slots come round. The melodic channels 0-5 have taken their registers by
// 8 clocks before the sample's end: a write in those last clocks reaches
// them a sample later than it reaches the rest of the chip. (The references'
// built-in instruments, whose key-on comes 64 clocks into a sample, match
// ours sample for sample only with this: harpsichord 2930 -> 66, organ
// 1470 -> 42 LSB RMS; the custom-instrument cases, keyed 32 clocks in, do
// not move. Channels 6-8 as the speech items' rhythm sounds use them take
// the write in the same sample: delaying them too takes the speech items'
// median distance from 0.98 to 1.07 dB. The nine-channel chord suggests
// melodic channels 6-8 differ from both; not modelled.)
inline constexpr std::uint64_t kEarlyChannelsTakenBefore = 8;
inline constexpr int kEarlyChannels = 6;
// The master clock at which a write landing at clock `at` reaches the
// registers. The delay is shorter than a write's spacing, so writes keep
// their order.
constexpr std::uint64_t ReachesAt(const RegisterWrite& w, std::uint64_t at) {
  const bool channelRegister = (w.address >= kFnumLowBase && w.address < kFnumLowBase + kEarlyChannels) ||
                               (w.address >= kFnumHighBase && w.address < kFnumHighBase + kEarlyChannels) ||
                               (w.address >= kInstrumentVolumeBase &&
                                w.address < kInstrumentVolumeBase + kEarlyChannels);
  return channelRegister ? at + kEarlyChannelsTakenBefore : at;
}
// The chip sample, counted from the instant, before which w, the k-th of
// the writes of one instant, takes effect (the first at once), when the chip
// is not still taking earlier writes.
constexpr std::uint64_t WriteLanding(std::size_t k, const RegisterWrite& w) {
  return ReachesAt(w, k * kWriteCycles) / kCyclesPerSample;
}

// Runs a chip at masterClockHz from power-on. A write at output sample t
// takes effect before chip sample round(t * chipRate / outputRate); writes of
// one instant follow one another as fast as the chip accepts them
// (kWriteCycles apart, about 1.44 chip samples). The chip's output is
// converted to outputRate (libsoxr, very high quality) and cut or padded with
// silence to `samples` output samples. `writes` must be in time order.
// Throws std::runtime_error if the rates cannot be converted.
std::vector<float> RenderWrites(std::span<const TimedWrite> writes, std::uint64_t samples,
                                double masterClockHz, double outputRate = 44100.0);

// The chip's half of the same performance: the writes land as above
// (those landing at or after chipSamples are not played) and the chip's own
// output, in its units at its rate, goes to sink in order, chip samples
// [0, chipSamples) in pieces of at most a few thousand. Whatever measures
// the chip's sound of a performance plays it through here, so it hears what
// the playback converts.
void PlayWrites(const std::function<bool(TimedWrite*)>& nextWrite, std::uint64_t samples,
                double masterClockHz, double outputRate, std::uint64_t chipSamples,
                const std::function<void(std::span<const std::int16_t>)>& sink);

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
