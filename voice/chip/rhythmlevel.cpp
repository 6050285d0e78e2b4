/*
 * Relates the levels of the input track to those of the chip, by playing programs on the emulation
 * and measuring them in bands. VoiceInputOverChipDb compares the voice frame by frame, and
 * InputOverChipDb falls back on the loudest noise when there was no voice to compare. GainNeeded
 * instead tries one rhythm setting from the chip's present state and fits it to a target.
 */
#include "voice/chip/rhythmlevel.h"

#include <algorithm>
#include <vector>

#include "formats/pitchtrack.h"
#include "voice/chip/chipframes.h"
#include "ym2413/playback.h"

namespace voice {
namespace {

// Frame levels of a program played alone on the chip, its writes landing
// as the playback lands them (one instant's writes one after another).
std::vector<double> ProgramFrameLevels(const ym2413::WriteSequence& program, double chipClock) {
  const double chipRate = ym2413::Chip(chipClock).sampleRate();
  BandAnalyzer analyzer(ChipFrameLength(chipRate), chipRate);
  const std::size_t frames = program.samples / formats::kFrameSamples;
  std::vector<double> levels;
  levels.reserve(frames);
  std::vector<float> frame;
  // Each end is worked out from the frame's number, not by adding a fixed length, so no error
  // builds up: at 49716 Hz a frame is 828.6 samples, and whole-sample frames must differ in
  // length.
  std::int64_t end = FrameStart(1, chipRate);  // of the frame being gathered
  std::int64_t at = 0;                         // chip samples gathered
  std::size_t next = 0;                        // the program's next write
  ym2413::PlayWrites(
      [&](ym2413::TimedWrite* w) {
        if (next == program.writes.size()) return false;
        *w = program.writes[next++];
        return true;
      },
      program.samples, chipClock, formats::kSampleRate,
      static_cast<std::uint64_t>(FrameStart(frames, chipRate)),
      [&](std::span<const std::int16_t> piece) {
        // A piece may end inside a frame, so `frame` and `at` carry over from one piece to the
        // next.
        for (std::int16_t s : piece) {
          frame.push_back(static_cast<float>(s / 32768.0));
          if (++at == end) {
            levels.push_back(ToLevels(analyzer.Powers(frame)).levelDb);
            frame.clear();
            end = FrameStart(levels.size() + 1, chipRate);
          }
        }
      });
  return levels;
}

}  // namespace

std::optional<double> VoiceInputOverChipDb(std::span<const formats::FrameChoice> frames,
                                           std::span<const formats::NoiseFrame> noise,
                                           const ym2413::WriteSequence& melodic, double chipClock) {
  const std::vector<double> chip = ProgramFrameLevels(melodic, chipClock);
  std::vector<double> differences;
  // Starts at 1 because each frame also looks at the one before: a frame where the voice sets in
  // is left out. `melodic` must last as many frames as the shorter track, as chip is indexed by
  // the same n.
  for (std::size_t n = 1; n < frames.size() && n < noise.size(); ++n) {
    const bool sounding = frames[n].pitch > 0 && frames[n].gain > 0 && frames[n - 1].pitch > 0 &&
                          frames[n - 1].gain > 0;
    if (sounding && noise[n].levelDb > formats::kNoiseFloorDb && chip[n] > formats::kNoiseFloorDb) {
      differences.push_back(noise[n].levelDb - chip[n]);
    }
  }
  if (differences.empty()) return std::nullopt;
  // The median keeps a few odd frames from shifting the result. For an even count it is the upper
  // middle value: 2, 9, 4, 5 gives 5.
  std::nth_element(differences.begin(), differences.begin() + differences.size() / 2,
                   differences.end());
  return differences[differences.size() / 2];
}

double InputOverChipDb(std::optional<double> voice, std::span<const formats::NoiseFrame> noise,
                       const RhythmTable& table) {
  if (voice) return *voice;
  // Lines up the loudest band of any noise frame with the loudest of any candidate: -20 dB against
  // -32 dB gives 12 dB.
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
                  const NoiseWeights& weights, BandAnalyzer& analyzer, std::int64_t delay) {
  // The trial runs on a copy, so the caller's chip doesn't move on. It plays at volume 0, so the
  // gain is relative to the loudest setting: -9 dB means three 3 dB volume steps down, and a
  // positive gain can't be reached.
  ym2413::Chip trial = chip;
  const BandPowers p = PlayAndMeasure(trial, RhythmWritesBetween(regs, WithSetting(regs, s, 0, keys)),
                                      from, to, analyzer, delay);
  return FitLevels(ToLevels(p).bandDb, target, weights).gainDb;
}

}  // namespace voice
