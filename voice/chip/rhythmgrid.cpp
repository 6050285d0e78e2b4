/*
 * Builds register images for rhythm settings and turns the difference between two images into chip
 * writes. The image functions take an image by value and return a changed copy, so nothing reaches
 * the chip until RhythmWritesBetween compares the old image with the new one. The order of steps
 * inside an image function therefore doesn't matter; the order of the writes is decided in that
 * comparison alone.
 */
#include "voice/chip/rhythmgrid.h"

#include <cstdint>

namespace voice {
namespace {

constexpr std::uint8_t kCh7 = 7, kCh8 = 8;
// Only registers listed here are ever compared, so one that SetKeys, SetVolumes or SetFrequency
// changes must be in the list to reach the chip.
constexpr std::uint8_t kWriteOrder[] = {
    ym2413::kFnumLowBase + kCh7,          ym2413::kFnumHighBase + kCh7,
    ym2413::kFnumLowBase + kCh8,          ym2413::kFnumHighBase + kCh8,
    ym2413::kInstrumentVolumeBase + 6,    ym2413::kInstrumentVolumeBase + kCh7,
    ym2413::kInstrumentVolumeBase + kCh8, ym2413::kRhythmAddress};

// The grid of F-numbers tried on channels 7 and 8: one per octave.
constexpr int kGridFnum = 320;
constexpr int kGridBlocks = 8;

void Put(RegisterImage& regs, ym2413::RegisterWrite w) { regs[w.address] = w.data; }

void SetKeys(RegisterImage& regs, unsigned keyed) {
  ym2413::RhythmControl control;
  control.rhythmMode = true;
  control.hiHat = (keyed & kHiHat) != 0;
  control.snareDrum = (keyed & kSnareDrum) != 0;
  control.topCymbal = (keyed & kTopCymbal) != 0;
  Put(regs, ym2413::EncodeRhythm(control));
}

void SetVolumes(RegisterImage& regs, unsigned sounds, int volume) {
  auto vol = [&](unsigned sound) { return (sounds & sound) ? volume : kQuietRhythm; };
  ym2413::RhythmVolumes v;
  // Bass drum and tom-tom are held at the quiet volume whatever the setting, as the volume
  // registers are shared in pairs.
  v.bassDrum = v.tomTom = kQuietRhythm;
  v.hiHat = vol(kHiHat);
  v.snareDrum = vol(kSnareDrum);
  v.topCymbal = vol(kTopCymbal);
  for (const ym2413::RegisterWrite& w : ym2413::EncodeRhythmVolumes(v)) Put(regs, w);
}

void SetFrequency(RegisterImage& regs, int channel, FrequencyRegisters f, bool sustain) {
  for (const ym2413::RegisterWrite& w : ym2413::FnumRegisters(channel, f.fnum, f.block, false, sustain)) {
    Put(regs, w);
  }
}

}  // namespace

// Five of the seven sound sets get 8 x 8 entries and the two single-channel ones 8 each: 5 * 64 +
// 2 * 8 = 336. The order counts too, since ChooseRhythm keeps the first of equal fits.
std::vector<RhythmSetting> RhythmGrid() {
  std::vector<RhythmSetting> grid;
  for (unsigned sounds = 1; sounds < 8; ++sounds) {
    // The snare drum alone depends on channel 7 only, the cymbal alone on
    // channel 8 only: one row of the grid is enough for them.
    const int blocks7 = sounds == kTopCymbal ? 1 : kGridBlocks;
    const int blocks8 = sounds == kSnareDrum ? 1 : kGridBlocks;
    for (int b7 = 0; b7 < blocks7; ++b7) {
      for (int b8 = 0; b8 < blocks8; ++b8) {
        grid.push_back({sounds,
                        {static_cast<std::uint16_t>(kGridFnum), static_cast<std::uint8_t>(b7)},
                        {static_cast<std::uint16_t>(kGridFnum), static_cast<std::uint8_t>(b8)}});
      }
    }
  }
  return grid;
}

RegisterImage QuietRhythm() {
  RegisterImage regs{};
  SetKeys(regs, 0);
  SetVolumes(regs, 0, kQuietRhythm);
  return regs;
}

// The volumes follow s.sounds but the keys follow `keyed`, so a sound can keep its volume while it
// is keyed off and dies away.
RegisterImage WithSetting(RegisterImage regs, const RhythmSetting& s, int volume, unsigned keyed) {
  SetFrequency(regs, kCh7, s.ch7, true);
  SetFrequency(regs, kCh8, s.ch8, true);
  SetVolumes(regs, s.sounds, volume);
  SetKeys(regs, keyed);
  return regs;
}

RegisterImage Silenced(RegisterImage regs) {
  SetFrequency(regs, kCh7, {}, false);
  SetFrequency(regs, kCh8, {}, false);
  Put(regs, ym2413::EncodeRhythm({}));
  // Instrument 0 at volume 15 is the byte 0x0F. Read in rhythm mode, the upper four bits of 0x37
  // are the hi-hat's volume, and 0 there is the loudest.
  for (int ch = 6; ch <= 8; ++ch) Put(regs, ym2413::InstrumentVolume(ch, 0, kQuietRhythm));
  return regs;
}

bool RhythmOn(const RegisterImage& regs) {
  return ym2413::DecodeRhythm(regs[ym2413::kRhythmAddress]).rhythmMode;
}

std::vector<ym2413::RegisterWrite> RhythmWritesBetween(const RegisterImage& a,
                                                       const RegisterImage& b) {
  std::vector<ym2413::RegisterWrite> writes;
  // Leaving rhythm mode comes first: registers 0x36-0x38 then mean
  // instrument and volume, and written before, their values would briefly
  // set rhythm sounds loud.
  const bool leaving = RhythmOn(a) && !RhythmOn(b);
  if (leaving) writes.push_back({ym2413::kRhythmAddress, b[ym2413::kRhythmAddress]});
  for (std::uint8_t address : kWriteOrder) {
    if (leaving && address == ym2413::kRhythmAddress) continue;
    // Equal registers cost no write, which holds only if the chip really contains `a`.
    if (a[address] != b[address]) writes.push_back({address, b[address]});
  }
  return writes;
}

}  // namespace voice
