#include "voice/chip/schedule.h"

#include <cmath>

#include "formats/pitchtrack.h"

namespace voice {
namespace {

constexpr std::uint32_t kPeriod = 1u << 19;

bool MainKeyed(const RegisterImage& regs) { return (regs[0x20 + kMainChannel] & 0x10) != 0; }

std::uint32_t MainStep(const RegisterImage& regs) {
  const std::uint32_t fnum = regs[0x10 + kMainChannel] | ((regs[0x20 + kMainChannel] & 1u) << 8);
  const std::uint32_t block = (regs[0x20 + kMainChannel] >> 1) & 7u;
  return fnum << block;
}

}  // namespace

std::int64_t ChipSampleAt(std::int64_t t, double chipRate) {
  return std::llround(static_cast<double>(t) * chipRate / kSampleRate);
}

TimedProgram ScheduleAtFrameStarts(const ChipProgram& program) {
  TimedProgram timed;
  for (const std::vector<RegisterWrite>& writes : program) {
    timed.emplace_back();
    AddWrites(timed.back(), 0, writes);
  }
  return timed;
}

TimedProgram ScheduleAtPeriodStarts(const ChipProgram& program, double chipRate) {
  TimedProgram timed;
  RegisterImage regs{};
  std::uint32_t phase = 0;  // main channel's base phase at chip sample `at`
  std::int64_t at = 0;
  auto phaseAt = [&](std::int64_t c) {
    return static_cast<std::uint32_t>(
        (phase + static_cast<std::uint64_t>(MainStep(regs)) * static_cast<std::uint64_t>(c - at)) %
        kPeriod);
  };
  for (std::size_t n = 0; n < program.size(); ++n) {
    const std::vector<RegisterWrite>& writes = program[n];
    RegisterImage next = regs;
    for (const RegisterWrite& w : writes) next[w.address] = w.data;
    const std::int64_t frameStart = static_cast<std::int64_t>(n) * kFrameSamples;

    int offset = 0;
    const std::uint32_t step = MainStep(regs);
    if (!writes.empty() && MainKeyed(regs) && MainKeyed(next) && step > 0) {
      offset = -1;
      std::int64_t previous = ChipSampleAt(frameStart - 1, chipRate);
      for (int k = 0; k < kFrameSamples && offset < 0; ++k) {
        const std::int64_t c = ChipSampleAt(frameStart + k, chipRate);
        // The phase wrapped within chip samples (previous, c].
        if (static_cast<std::uint64_t>(phaseAt(c)) <
            static_cast<std::uint64_t>(step) * static_cast<std::uint64_t>(c - previous)) {
          offset = k;
        }
        previous = c;
      }
      if (offset < 0) offset = 0;
    }
    const std::int64_t c = ChipSampleAt(frameStart + offset, chipRate);
    phase = phaseAt(c);
    at = c;
    if (!MainKeyed(regs) && MainKeyed(next)) phase = 0;  // key-on restarts the phase
    regs = next;
    timed.emplace_back();
    AddWrites(timed.back(), offset, writes);
  }
  return timed;
}

}  // namespace voice
