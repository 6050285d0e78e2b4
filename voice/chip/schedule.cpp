#include "voice/chip/schedule.h"

#include <algorithm>
#include <cmath>
#include <span>

#include "formats/pitchtrack.h"
#include "ym2413/registers.h"

namespace voice {
namespace {

constexpr std::uint32_t kPeriod = 1u << 19;

ym2413::ChannelPitch MainPitch(const RegisterImage& regs) {
  return ym2413::DecodePitch(regs[ym2413::kFnumLowBase + kMainChannel],
                             regs[ym2413::kFnumHighBase + kMainChannel]);
}

bool MainKeyed(const RegisterImage& regs) { return MainPitch(regs).key; }

std::uint32_t MainStep(const RegisterImage& regs) {
  const ym2413::ChannelPitch p = MainPitch(regs);
  return static_cast<std::uint32_t>(p.fnum) << p.block;
}

}  // namespace

std::int64_t ChipSampleAt(std::int64_t t, double chipRate) {
  return std::llround(static_cast<double>(t) * chipRate / formats::kSampleRate);
}

ym2413::WriteSequence ScheduleAtFrameStarts(const ChipProgram& program) {
  ym2413::WriteSequence timed;
  RegisterImage regs{};
  for (std::size_t n = 0; n < program.size(); ++n) {
    ym2413::AppendWrites(timed, n * std::uint64_t{formats::kFrameSamples},
                         WritesBetween(regs, program[n]));
    regs = program[n];
  }
  timed.samples = program.size() * std::uint64_t{formats::kFrameSamples};
  return timed;
}

std::vector<RegisterImage> GlideImages(const RegisterImage& previous, const RegisterImage& next,
                                       int maxSteps) {
  using ym2413::kFnumHighBase;
  using ym2413::kFnumLowBase;
  using ym2413::kInstrumentVolumeBase;
  auto keyed = [](const RegisterImage& r, int ch) {
    return ym2413::DecodePitch(r[kFnumLowBase + ch], r[kFnumHighBase + ch]).key;
  };
  auto volume = [](const RegisterImage& r, int ch) {
    return ym2413::DecodeInstrumentVolume(r[kInstrumentVolumeBase + ch]);
  };
  auto instrument = [](const RegisterImage& r) {
    return ym2413::DecodeInstrument(std::span<const std::uint8_t, 8>(r.data(), 8));
  };
  // Volumes glide on a channel that sounds before and after; the
  // modulator's level glides when nothing else of the instrument changes.
  int steps = 1;
  int volumeChange[2] = {0, 0};
  for (int ch : {kMainChannel, kCopyChannel}) {
    if (keyed(previous, ch) && keyed(next, ch)) {
      volumeChange[ch] = volume(next, ch).volume - volume(previous, ch).volume;
      steps = std::max(steps, std::abs(volumeChange[ch]));
    }
  }
  const ym2413::Instrument from = instrument(previous), to = instrument(next);
  ym2413::Instrument levelled = to;
  levelled.totalLevel = from.totalLevel;
  const int levelChange = levelled == from ? to.totalLevel - from.totalLevel : 0;
  steps = std::max(steps, (std::abs(levelChange) + kGlideLevelStep - 1) / kGlideLevelStep);
  steps = std::clamp(steps, 1, std::max(1, maxSteps));

  std::vector<RegisterImage> images;
  for (int i = 1; i <= steps; ++i) {
    RegisterImage image = next;
    auto along = [&](int start, int change) {
      return start + static_cast<int>(std::lround(static_cast<double>(change) * i / steps));
    };
    for (int ch : {kMainChannel, kCopyChannel}) {
      if (volumeChange[ch] == 0) continue;
      const ym2413::RegisterWrite w = ym2413::InstrumentVolume(
          ch, volume(next, ch).instrument, along(volume(previous, ch).volume, volumeChange[ch]));
      image[w.address] = w.data;
    }
    if (levelChange != 0) {
      ym2413::Instrument between = to;
      between.totalLevel = along(from.totalLevel, levelChange);
      const ym2413::InstrumentBytes bytes = ym2413::EncodeInstrument(between);
      std::copy(bytes.begin(), bytes.end(), image.begin());
    }
    images.push_back(image);
  }
  return images;
}

ym2413::WriteSequence ScheduleAtPeriodStarts(const ChipProgram& program, double chipRate) {
  ym2413::WriteSequence timed;
  timed.samples = program.size() * std::uint64_t{formats::kFrameSamples};
  RegisterImage regs{};
  std::uint32_t phase = 0;  // main channel's base phase at chip sample `at`
  std::int64_t at = 0;
  auto phaseAt = [&](std::int64_t c) {
    return static_cast<std::uint32_t>(
        (phase + static_cast<std::uint64_t>(MainStep(regs)) * static_cast<std::uint64_t>(c - at)) %
        kPeriod);
  };
  // Moves the bookkeeping to chip sample c and applies `image` there.
  auto applyAt = [&](std::int64_t c, const RegisterImage& image) {
    phase = phaseAt(c);
    at = c;
    if (!MainKeyed(regs) && MainKeyed(image)) phase = 0;  // key-on restarts the phase
    regs = image;
  };
  // The first offset at or after `from` whose chip sample starts a period of
  // the main channel as `regs` plays it; -1 when none is left in the frame.
  auto nextPeriodStart = [&](std::int64_t frameStart, int from) {
    const std::uint32_t step = MainStep(regs);
    if (step == 0) return -1;
    std::int64_t previous = ChipSampleAt(frameStart + from - 1, chipRate);
    for (int k = from; k < formats::kFrameSamples; ++k) {
      const std::int64_t c = ChipSampleAt(frameStart + k, chipRate);
      // The phase wrapped within chip samples (previous, c].
      if (static_cast<std::uint64_t>(phaseAt(c)) <
          static_cast<std::uint64_t>(step) * static_cast<std::uint64_t>(c - previous)) {
        return k;
      }
      previous = c;
    }
    return -1;
  };
  for (std::size_t n = 0; n < program.size(); ++n) {
    const RegisterImage& next = program[n];
    const std::vector<ym2413::RegisterWrite> writes = WritesBetween(regs, next);
    const std::int64_t frameStart = static_cast<std::int64_t>(n) * formats::kFrameSamples;
    // Within the frame the writes go in at offsets that never go back.
    auto add = [&](int offset, const std::vector<ym2413::RegisterWrite>& w) {
      ym2413::AppendWrites(timed, static_cast<std::uint64_t>(frameStart + offset), w);
    };
    if (writes.empty()) continue;

    const int first = MainKeyed(regs) && MainKeyed(next) ? nextPeriodStart(frameStart, 0) : -1;
    if (first < 0) {
      applyAt(ChipSampleAt(frameStart, chipRate), next);
      add(0, writes);
      continue;
    }
    // The period starts left in the frame at the new pitch bound how far
    // the change can be spread; the steps are spaced evenly over them.
    const double period = formats::kSampleRate * static_cast<double>(kPeriod) /
                          (static_cast<double>(MainStep(next)) * chipRate);
    const int available = 1 + static_cast<int>((formats::kFrameSamples - 1 - first) / period);
    const std::vector<RegisterImage> images = GlideImages(regs, next, available);
    int offset = first;
    int periodIndex = 0;
    for (std::size_t i = 0; i < images.size(); ++i) {
      if (i > 0) {
        // Step i lands on period start round(i * available / steps).
        const int target = static_cast<int>(std::lround(static_cast<double>(i) * available /
                                                        static_cast<double>(images.size())));
        int k = offset;
        while (periodIndex < target && k >= 0) {
          k = nextPeriodStart(frameStart, k + 1);
          ++periodIndex;
        }
        if (k < 0) {
          // No period start left: the rest at the last instant.
          add(offset, WritesBetween(regs, next));
          regs = next;
          break;
        }
        offset = k;
      }
      add(offset, WritesBetween(regs, images[i]));
      applyAt(ChipSampleAt(frameStart + offset, chipRate), images[i]);
    }
  }
  return timed;
}

}  // namespace voice
