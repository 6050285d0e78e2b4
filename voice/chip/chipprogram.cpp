#include "voice/chip/chipprogram.h"

#include "ym2413/registers.h"

namespace voice {

ChipProgram BuildChipProgram(std::span<const formats::FrameChoice> frames,
                             const InstrumentOf& instrumentOf, const MappingSettings& settings) {
  ChipProgram program;
  program.reserve(frames.size());
  RegisterImage regs{};
  // Frames each of our two channels has been off since it last sounded
  // (-1: it never has).
  int framesOff[2] = {-1, -1};
  for (const formats::FrameChoice& f : frames) {
    RegisterImage next = MapFrame(regs, f, instrumentOf(f.tone), settings);
    for (int ch : {kMainChannel, kCopyChannel}) {
      const std::uint8_t high = next[ym2413::kFnumHighBase + ch];
      if (ym2413::DecodePitch(next[ym2413::kFnumLowBase + ch], high).key) {
        framesOff[ch] = 0;
      } else if (framesOff[ch] >= 0 && ++framesOff[ch] > kFramesBeforeParking) {
        // Parked: volume 15 (silent), F-number and block 0.
        const int instrument =
            ym2413::DecodeInstrumentVolume(next[ym2413::kInstrumentVolumeBase + ch]).instrument;
        for (const ym2413::RegisterWrite& w : {ym2413::InstrumentVolume(ch, instrument, 15),
                                               ym2413::FnumRegisters(ch, 0, 0, false)[0],
                                               ym2413::FnumRegisters(ch, 0, 0, false)[1]}) {
          next[w.address] = w.data;
        }
      }
    }
    program.push_back(next);
    regs = next;
  }
  return program;
}

}  // namespace voice
