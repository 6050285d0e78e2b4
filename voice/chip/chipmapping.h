// How a result frame (tone, pitch, gain, variant) becomes YM2413 registers.
//
// The mapping, frame by frame (one frame = 1/60 s):
//  - Instrument: registers 0x00-0x07 hold the custom instrument of the
//    frame's tone, exactly as the tone recording played it. Both channels use
//    it (the chip has one custom instrument), instrument number 0 in the upper
//    nibble of 0x30+ch.
//  - Channel 0 ("main") plays the tone at the frame's pitch: its F-number and
//    block give the instrument's base frequency (multiplier 1) of
//    pitch x kBaseHzPerPitchHz hertz, the same relation the tone recording has
//    between its base frequency and the table's bins.
//  - Channel 1 ("copy") plays the variant's faster copy: the same instrument
//    at multiplier m times channel 0's frequency, quieter by the variant's
//    amplitude a. Variant 0 (a = 0) keeps it off. Its phase step is exactly
//    m times channel 0's wherever the registers allow (for m = 3 channel 0
//    may move by a few F-number steps for it, under 1 %), so that the two phases stay
//    locked and channel 0's period starts are period starts of the copy too.
//  - Loudness: the chip's volume (0x30+ch low nibble) attenuates in 3 dB
//    steps. The loudest gain of the whole result, `referenceGain`, plays at
//    volume 0; a frame of gain g plays round(20 log10(referenceGain / g) / 3)
//    steps lower; the copy plays round(20 log10(1 / a) / 3) steps (1, 2, 3, 4
//    for a = 0.707, 0.5, 0.354, 0.25) below the main channel. A channel whose
//    volume would fall beyond step 15 is keyed off.
//  - Silence: gain 0 or pitch 0 (no pitch: unvoiced or silent) keys both
//    channels off.
//  - Envelope: the recording's instruments start and stop at once (attack
//    and release rate 15), which clicks; the preview keeps every other field
//    but plays attack rate kPreviewAttackRate (about 3 ms to full level) and
//    release rate kPreviewReleaseRate (about 20 ms to -20 dB) on both
//    operators. Decay 0 and sustain level 0 keep the steady sound, which is
//    what the table describes, unchanged.
//  - No clicks between frames: a channel is keyed on only when it was off, so
//    the envelope is not restarted while a sound goes on; from frame to frame
//    only the instrument bytes, F-number, block and volume change, and the
//    chip's phase runs on. A keyed-off channel keeps its F-number and block,
//    so its release fades at the pitch it had. Only registers whose value
//    changes are written.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "ym2413/registers.h"
#include "formats/resultfile.h"

namespace voice {

using InstrumentBytes = std::array<std::uint8_t, 8>;

inline constexpr int kPreviewAttackRate = 10;
inline constexpr int kPreviewReleaseRate = 9;

// The instrument with the preview's attack and release rates (registers
// 0x04/0x05 high nibble, 0x06/0x07 low nibble); all else unchanged.
InstrumentBytes WithPreviewEnvelope(const InstrumentBytes& instrument);

// The chip's frequency registers for one channel.
struct FrequencyRegisters {
  std::uint16_t fnum = 0;  // 9 bits
  std::uint8_t block = 0;  // 3 bits
  bool operator==(const FrequencyRegisters&) const = default;
};

// F-number and block whose frequency fnum * fs * 2^block / 2^19 (fs the
// chip's sample rate, clock / 72) lies nearest to `hz`, taking the lowest
// block that can hold it (finest resolution). Frequencies beyond the chip's
// range are clamped to its highest (fnum 511, block 7); 0 gives fnum 0.
FrequencyRegisters FrequencyFor(double hz, double chipSampleRate);

// Registers for a main channel near `baseHz` and a copy at m times its
// frequency, exactly (copy fnum << block = m * main fnum << block) when the
// chip can hold it, moving the main channel by less than 1 % for it;
// otherwise the copy nearest m times the main. m = 1: the main alone.
struct LockedPair {
  FrequencyRegisters main, copy;
};
LockedPair LockedFrequencies(double baseHz, int m, double chipSampleRate);

// The frequency the registers produce (the inverse of FrequencyFor).
double FrequencyOf(FrequencyRegisters f, double chipSampleRate);

// Volume steps (3 dB each) below volume 0 for a gain, relative to
// referenceGain; -1 means silent (gain 0, or more than 15 steps down).
int VolumeStepsBelow(std::int32_t gain, std::int32_t referenceGain);

// Steps the variant's copy lies below the main channel; -1 when it is off.
int CopyStepsBelow(int variant);

// The chip's register file as far as the preview uses it.
using RegisterImage = std::array<std::uint8_t, 0x40>;

struct MappingSettings {
  double chipSampleRate = 3579545.0 / 72.0;
  double baseHzPerPitchHz = 1.0;
  std::int32_t referenceGain = 4096;
};

// The registers for frame `choice`, given the registers after the previous
// frame (all zero before the first) and the tone's instrument bytes.
RegisterImage MapFrame(const RegisterImage& previous, const formats::FrameChoice& choice,
                       const InstrumentBytes& instrument, const MappingSettings& settings);

// The writes that take the chip from `previous` to `next`, in a safe order:
// the instrument bytes first, then the channels' volumes, then per channel
// its F-number low bits and last its key/block register (so a key-on sees
// its final frequency). Writes of one instant land 104 master clocks apart:
// what changes the waveform comes nearest the period start it is timed for.
std::vector<ym2413::RegisterWrite> WritesBetween(const RegisterImage& previous,
                                                  const RegisterImage& next);

// The loudest gain of a result (the reference for volume 0); at least 1.
std::int32_t LoudestGain(std::span<const formats::FrameChoice> frames);

// Channel numbers used.
inline constexpr int kMainChannel = 0;
inline constexpr int kCopyChannel = 1;

}  // namespace voice
