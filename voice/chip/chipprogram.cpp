#include "voice/chip/chipprogram.h"

namespace voice {

ChipProgram BuildChipProgram(std::span<const FrameChoice> frames, const InstrumentOf& instrumentOf,
                             const MappingSettings& settings) {
  ChipProgram program;
  program.reserve(frames.size());
  RegisterImage regs{};
  // Frames each of our two channels has been off since it last sounded
  // (-1: it never has).
  int framesOff[2] = {-1, -1};
  for (const FrameChoice& f : frames) {
    RegisterImage next = MapFrame(regs, f, instrumentOf(f.tone), settings);
    for (int ch : {kMainChannel, kCopyChannel}) {
      if (next[0x20 + ch] & 0x10) {
        framesOff[ch] = 0;
      } else if (framesOff[ch] >= 0 && ++framesOff[ch] > kFramesBeforeParking) {
        next[0x30 + ch] |= 0x0F;
        next[0x10 + ch] = 0;
        next[0x20 + ch] = 0;
      }
    }
    program.push_back(WritesBetween(regs, next));
    regs = next;
  }
  return program;
}

}  // namespace voice
