// Playing timed register writes on the chip and delivering the sound at a
// standard sample rate: the one path from a schedule of writes to audio.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "ym2413/timedwrites.h"
#include "ym2413/ym2413.h"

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
// slots come round: a write landing after them reaches the channel a sample
// later than it reaches the rest of the chip. The melodic channels 2-5 have
// taken their registers (F-number, block and key, instrument and volume) by
// 64 clocks into the sample, channels 0 and 1 by 56, channels 6-8 already by
// 16: those three, the channels the rhythm section is made of, come round
// first. The rhythm register is not a channel's and takes a write at once.
//  - Channels 0-5: the references' built-in instruments, whose key-on comes
//    64 clocks into a sample, match ours sample for sample only with this
//    (harpsichord 2930 -> 66, organ 1470 -> 42 LSB RMS); the custom-
//    instrument cases, keyed 32 clocks in, do not move.
//  - Channels 0 and 1 a step earlier, by 56 clocks: no register case writes
//    them 56 clocks into a sample, but the speech items, whose voice plays
//    its fundamental on channel 0 and the custom instrument's second tone
//    on channel 1, follow the references with it (es_enus_1 1.30 -> 1.04,
//    es_enus_2 1.32 -> 1.02, es_enusf4_1 0.55 -> 0.36 dB, the items' sample
//    error down with them, their median 0.546 -> 0.531, no case moved);
//    48 or earlier is further from them again, channels 2-4 at 56 too.
//  - Channels 6-8: the nine-channel chord's key-ons of channels 6-8, which
//    land 0-64 clocks into their samples, match only with this (221 -> 60
//    LSB RMS sample error, a steady tone's floor), and the speech items'
//    hi-hat and top cymbal, whose F-numbers and volumes a frame writes 0,
//    32, 64 and 24 clocks into samples, follow the references with it (the
//    speech items' median distance 0.924 -> 0.857 dB, or 0.698 -> 0.546
//    with the damp tested ahead, ym2413.cpp). The writes land at
//    multiples of 8 clocks, so the data put the point after 8 and not after
//    16 clocks. It is also what the top cymbal left running from
//    rhy_pattern's setup writes shows: channel 8's F-number writes land 16
//    and 48 clocks into their samples, so its phase runs a sample behind
//    where it would with the writes taken at once, and the hi-hat keyed
//    against it matches the references sample for sample only so.
inline constexpr std::uint64_t kChannelTakenBy[kChannelCount] = {56, 56, 64, 64, 64, 64, 16, 16, 16};
// The channel whose register `address` is, or -1 for the other registers.
constexpr int ChannelRegister(std::uint8_t address) {
  for (std::uint8_t base : {kFnumLowBase, kFnumHighBase, kInstrumentVolumeBase}) {
    if (address >= base && address < base + kChannelCount) return address - base;
  }
  return -1;
}
// The master clock at which a write landing at clock `at` reaches the
// registers. The delay is shorter than a write's spacing, so writes keep
// their order.
constexpr std::uint64_t ReachesAt(const RegisterWrite& w, std::uint64_t at) {
  const int channel = ChannelRegister(w.address);
  if (channel < 0) return at;
  if (at % kCyclesPerSample < kChannelTakenBy[channel]) return at;
  return (at / kCyclesPerSample + 1) * kCyclesPerSample;  // the next sample's start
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
