#include "voice/chip/rhythmlevel.h"

#include <algorithm>
#include <vector>

#include "formats/pitchtrack.h"
#include "voice/chip/chipframes.h"
#include "voice/chip/schedule.h"

namespace voice {
namespace {

// Frame levels of a program played alone on the chip.
std::vector<double> ProgramFrameLevels(const ym2413::WriteSequence& program, double chipClock) {
  ym2413::Chip chip(chipClock);
  const double chipRate = chip.sampleRate();
  BandAnalyzer analyzer(ChipFrameLength(chipRate), chipRate);
  std::vector<double> levels;
  std::vector<std::int16_t> raw;
  std::vector<float> frame;
  const std::size_t frames = program.samples / formats::kFrameSamples;
  std::size_t next = 0;  // the program's first write not yet played
  for (std::size_t n = 0; n < frames; ++n) {
    frame.clear();
    std::int64_t at = FrameStart(n, chipRate);
    auto renderTo = [&](std::int64_t end) {
      raw.resize(static_cast<std::size_t>(end - at));
      chip.generate(raw.data(), raw.size());
      for (std::int16_t s : raw) frame.push_back(static_cast<float>(s / 32768.0));
      at = end;
    };
    const std::uint64_t frameEnd = (n + 1) * std::uint64_t{formats::kFrameSamples};
    while (next < program.writes.size() && program.writes[next].sample < frameEnd) {
      // One instant's writes, played together.
      const std::uint64_t sample = program.writes[next].sample;
      renderTo(ChipSampleAt(static_cast<std::int64_t>(sample), chipRate));
      for (; next < program.writes.size() && program.writes[next].sample == sample; ++next) {
        chip.write(program.writes[next].write.address, program.writes[next].write.data);
      }
    }
    renderTo(FrameStart(n + 1, chipRate));
    levels.push_back(ToLevels(analyzer.Powers(frame)).levelDb);
  }
  return levels;
}

}  // namespace

std::optional<double> VoiceInputOverChipDb(std::span<const formats::FrameChoice> frames,
                                           std::span<const formats::NoiseFrame> noise,
                                           const ym2413::WriteSequence& melodic, double chipClock) {
  const std::vector<double> chip = ProgramFrameLevels(melodic, chipClock);
  std::vector<double> differences;
  for (std::size_t n = 1; n < frames.size() && n < noise.size(); ++n) {
    const bool sounding = frames[n].pitch > 0 && frames[n].gain > 0 && frames[n - 1].pitch > 0 &&
                          frames[n - 1].gain > 0;
    if (sounding && noise[n].levelDb > formats::kNoiseFloorDb && chip[n] > formats::kNoiseFloorDb) {
      differences.push_back(noise[n].levelDb - chip[n]);
    }
  }
  if (differences.empty()) return std::nullopt;
  std::nth_element(differences.begin(), differences.begin() + differences.size() / 2,
                   differences.end());
  return differences[differences.size() / 2];
}

double InputOverChipDb(std::optional<double> voice, std::span<const formats::NoiseFrame> noise,
                       const RhythmTable& table) {
  if (voice) return *voice;
  double loudestNoise = formats::kNoiseFloorDb, loudestCandidate = formats::kNoiseFloorDb;
  for (const formats::NoiseFrame& f : noise) {
    if (f.noise) loudestNoise = std::max(loudestNoise, *std::max_element(f.bandDb.begin(), f.bandDb.end()));
  }
  for (const RhythmCandidate& c : table) {
    loudestCandidate = std::max(loudestCandidate, *std::max_element(c.bandDb.begin(), c.bandDb.end()));
  }
  return loudestNoise - loudestCandidate;
}

double GainNeeded(const ym2413::Chip& chip, const RegisterImage& regs, const RhythmSetting& s,
                  unsigned keys, std::int64_t from, std::int64_t to,
                  const std::array<double, formats::kNoiseBands>& target,
                  const NoiseWeights& weights, BandAnalyzer& analyzer) {
  ym2413::Chip trial = chip;
  const BandPowers p =
      PlayAndMeasure(trial, RhythmWritesBetween(regs, WithSetting(regs, s, 0, keys)), from, to, analyzer);
  return FitLevels(ToLevels(p).bandDb, target, weights).gainDb;
}

}  // namespace voice
