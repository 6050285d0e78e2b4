#include "voice/chip/chipmapping.h"

#include <algorithm>
#include <cmath>

#include "tonetable/layout.h"
#include "ym2413/registers.h"

namespace voice {
namespace {

void Store(RegisterImage& regs, const ym2413::RegisterWrite& w) { regs[w.address] = w.data; }

void SetChannel(RegisterImage& regs, int channel, bool keyOn, FrequencyRegisters f, int volume) {
  for (const ym2413::RegisterWrite& w : ym2413::FnumRegisters(channel, f.fnum, f.block, keyOn)) {
    Store(regs, w);
  }
  Store(regs, ym2413::InstrumentVolume(channel, 0, volume));  // instrument 0: custom
}

void KeyOff(RegisterImage& regs, int channel) {
  const ym2413::ChannelPitch p = ym2413::DecodePitch(regs[ym2413::kFnumLowBase + channel],
                                                     regs[ym2413::kFnumHighBase + channel]);
  for (const ym2413::RegisterWrite& w :
       ym2413::FnumRegisters(channel, p.fnum, p.block, false, p.sustain)) {
    Store(regs, w);
  }
}

}  // namespace

InstrumentBytes WithPreviewEnvelope(const InstrumentBytes& instrument) {
  ym2413::Instrument fields = ym2413::DecodeInstrument(instrument);
  for (ym2413::OperatorFields* op : {&fields.modulator, &fields.carrier}) {
    op->attack = kPreviewAttackRate;
    op->release = kPreviewReleaseRate;
  }
  return ym2413::EncodeInstrument(fields);
}

FrequencyRegisters FrequencyFor(double hz, double chipSampleRate) {
  if (!(hz > 0)) return {};
  for (int block = 0; block < 8; ++block) {
    const double fnum = hz * 524288.0 / (chipSampleRate * std::ldexp(1.0, block));
    const long rounded = std::lround(fnum);
    if (rounded <= 511) {
      return {static_cast<std::uint16_t>(std::max(rounded, 1L)), static_cast<std::uint8_t>(block)};
    }
  }
  return {511, 7};
}

namespace {

// The copy's registers at exactly m times the main channel's phase step
// (fnum << block), if the chip can hold it.
bool ExactMultiple(FrequencyRegisters main, int m, FrequencyRegisters* copy) {
  for (int block = main.block; block < 8; ++block) {
    const int shift = block - main.block;
    const int scaled = m * main.fnum;
    if (scaled % (1 << shift) == 0 && (scaled >> shift) <= 511) {
      *copy = {static_cast<std::uint16_t>(scaled >> shift), static_cast<std::uint8_t>(block)};
      return true;
    }
  }
  return false;
}

}  // namespace

LockedPair LockedFrequencies(double baseHz, int m, double chipSampleRate) {
  LockedPair pair;
  pair.main = FrequencyFor(baseHz, chipSampleRate);
  if (m <= 1) return pair;
  if (ExactMultiple(pair.main, m, &pair.copy)) return pair;
  // Not exactly: among main registers within 1 % of the asked frequency
  // (neighbouring F-numbers, in its block or the next), the nearest that
  // has an exact copy.
  double bestError = 0.01;
  bool found = false;
  for (int block = pair.main.block; block <= std::min(7, pair.main.block + 1); ++block) {
    const long centre = std::lround(baseHz * 524288.0 / (chipSampleRate * std::ldexp(1.0, block)));
    for (long fnum = centre - 3; fnum <= centre + 3; ++fnum) {
      if (fnum < 1 || fnum > 511) continue;
      const FrequencyRegisters near{static_cast<std::uint16_t>(fnum), static_cast<std::uint8_t>(block)};
      const double error = std::abs(FrequencyOf(near, chipSampleRate) / baseHz - 1);
      FrequencyRegisters copy;
      if (error < bestError && ExactMultiple(near, m, &copy)) {
        bestError = error;
        pair = {near, copy};
        found = true;
      }
    }
  }
  if (found) return pair;
  pair.copy = FrequencyFor(FrequencyOf(pair.main, chipSampleRate) * m, chipSampleRate);
  return pair;
}

double FrequencyOf(FrequencyRegisters f, double chipSampleRate) {
  return f.fnum * chipSampleRate * std::ldexp(1.0, f.block) / 524288.0;
}

int VolumeStepsBelow(std::int32_t gain, std::int32_t referenceGain) {
  if (gain <= 0 || referenceGain <= 0) return -1;
  const double db = 20.0 * std::log10(static_cast<double>(referenceGain) / gain);
  const long steps = std::max(0L, std::lround(db / 3.0));
  return steps > 15 ? -1 : static_cast<int>(steps);
}

int CopyStepsBelow(int variant) {
  const double a = tonetable::kVariants[static_cast<std::size_t>(variant)].amplitude;
  if (a <= 0) return -1;
  return static_cast<int>(std::lround(20.0 * std::log10(1.0 / a) / 3.0));
}

RegisterImage MapFrame(const RegisterImage& previous, const formats::FrameChoice& choice,
                       const InstrumentBytes& instrument, const MappingSettings& settings) {
  RegisterImage regs = previous;
  const int mainSteps = choice.pitch > 0 ? VolumeStepsBelow(choice.gain, settings.referenceGain) : -1;
  if (mainSteps < 0) {
    // Silence: let both channels release as they are.
    KeyOff(regs, kMainChannel);
    KeyOff(regs, kCopyChannel);
    return regs;
  }
  std::copy(instrument.begin(), instrument.end(), regs.begin());
  const double baseHz = choice.pitch * settings.baseHzPerPitchHz;
  const int copySteps = CopyStepsBelow(choice.variant);
  const bool copy = copySteps >= 0 && mainSteps + copySteps <= 15;
  const int m = tonetable::kVariants[static_cast<std::size_t>(choice.variant)].multiplier;
  const LockedPair pair = LockedFrequencies(baseHz, copy ? m : 1, settings.chipSampleRate);
  SetChannel(regs, kMainChannel, true, pair.main, mainSteps);
  if (copy) {
    SetChannel(regs, kCopyChannel, true, pair.copy, mainSteps + copySteps);
  } else {
    KeyOff(regs, kCopyChannel);
  }
  return regs;
}

std::vector<ym2413::RegisterWrite> WritesBetween(const RegisterImage& previous,
                                                  const RegisterImage& next) {
  std::vector<ym2413::RegisterWrite> writes;
  auto write = [&](int address) {
    if (previous[address] != next[address]) {
      writes.push_back({static_cast<std::uint8_t>(address), next[address]});
    }
  };
  // The chip takes one write every 104 master clocks (about 1.4 samples), so
  // a period start's writes land one after another: those that change the
  // waveform's shape or size (instrument, volumes) come first, nearest the
  // period start; frequencies, which the phase follows without a jump, last.
  for (int a = 0; a < 8; ++a) write(a);
  for (int ch = 0; ch < 9; ++ch) write(ym2413::kInstrumentVolumeBase + ch);
  for (int ch = 0; ch < 9; ++ch) {
    write(ym2413::kFnumLowBase + ch);
    write(ym2413::kFnumHighBase + ch);
  }
  return writes;
}

std::int32_t LoudestGain(std::span<const formats::FrameChoice> frames) {
  std::int32_t loudest = 1;
  for (const formats::FrameChoice& f : frames) {
    if (f.pitch > 0) loudest = std::max(loudest, f.gain);
  }
  return loudest;
}

}  // namespace voice
