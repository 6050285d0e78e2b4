#include "voice/chip/rhythmnoise.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

#include "formats/pitchtrack.h"
#include "voice/chip/chipframes.h"
#include "voice/chip/noisefit.h"
#include "voice/chip/rhythmlevel.h"
#include "voice/chip/schedule.h"
#include "voice/unvoiced/bandlevels.h"
#include "ym2413/ym2413.h"

namespace voice {

void CheckNoiseTrackFitsResult(std::span<const formats::NoiseFrame> noise,
                               std::span<const formats::FrameChoice> frames) {
  if (noise.size() > frames.size()) {
    throw std::runtime_error("the unvoiced-sound track has " + std::to_string(noise.size()) +
                             " frames, the result only " + std::to_string(frames.size()) +
                             ": they were not made from the same sound");
  }
  for (std::size_t n = 0; n < noise.size(); ++n) {
    const bool harmonics =
        std::any_of(noise[n].peaks.begin(), noise[n].peaks.end(),
                    [](const formats::HarmonicPeak& p) { return p.harmonic > 0; });
    if (harmonics && frames[n].pitch == 0) {
      throw std::runtime_error("the unvoiced-sound track gives frame " + std::to_string(n) +
                               " harmonics of its pitch, the result has no pitch there" +
                               ": they were not made from the same pitch track");
    }
    if (noise[n].noise && frames[n].pitch > 0) {
      throw std::runtime_error("the unvoiced-sound track calls frame " + std::to_string(n) +
                               " unvoiced, the result gives it pitch " +
                               std::to_string(frames[n].pitch) +
                               ": they were not made from the same pitch track");
    }
  }
}

void AddRhythmNoise(ym2413::WriteSequence& program, std::span<const formats::FrameChoice> frames,
                    std::span<const formats::NoiseFrame> noise, const RhythmTable& table,
                    double chipClock) {
  AddRhythmNoise(program, frames, noise, table, chipClock,
                 VoiceInputOverChipDb(frames, noise, program, chipClock));
}

void AddRhythmNoise(ym2413::WriteSequence& program, std::span<const formats::FrameChoice> frames,
                    std::span<const formats::NoiseFrame> noise, const RhythmTable& table,
                    double chipClock, std::optional<double> voiceInputOverChip) {
  bool anyNoise = false;
  for (std::size_t n = 0; n < noise.size(); ++n) {
    anyNoise = anyNoise || noise[n].noise ||
               (n < frames.size() && frames[n].pitch > 0 && IsVoicedNoise(noise[n]));
  }
  if (table.empty() || !anyNoise) return;
  CheckNoiseTrackFitsResult(noise, frames);
  const double inputOverChip = InputOverChipDb(voiceInputOverChip, noise, table);

  ym2413::Chip chip(chipClock);  // the rhythm sounds alone, as they will play
  // Silenced channels release on the custom instrument: the program's own
  // (followed here frame by frame), or one of ours when it has none.
  const auto isCustom = [](const ym2413::RegisterWrite& w) { return w.address < 8; };
  const bool hasCustom = std::any_of(program.writes.begin(), program.writes.end(),
                                     [&](const ym2413::TimedWrite& t) { return isCustom(t.write); });
  if (!hasCustom) {
    std::vector<ym2413::TimedWrite> custom;
    for (std::uint8_t r = 0; r < 8; ++r) custom.push_back({0, {r, kSilentCustom[r]}});
    ym2413::MergeWrites(program, custom);
  }
  const double chipRate = chip.sampleRate();
  BandAnalyzer analyzer(ChipFrameLength(chipRate), chipRate);
  RegisterImage regs{};
  std::vector<ym2413::TimedWrite> added;  // each frame's at its start, a burst's at its onset
  unsigned sounding = 0;   // sounds playing the noise
  unsigned keyedLast = 0;  // sounds keyed on in the frame before (released in this one)
  int previous = -1;       // the candidate of the frame before
  const std::size_t frameCount = program.samples / formats::kFrameSamples;
  std::size_t nextWrite = 0;  // of the program's, to follow its custom instrument
  for (std::size_t n = 0; n < frameCount; ++n) {
    const std::uint64_t frameEnd = (n + 1) * std::uint64_t{formats::kFrameSamples};
    for (; nextWrite < program.writes.size() && program.writes[nextWrite].sample < frameEnd; ++nextWrite) {
      const ym2413::RegisterWrite& w = program.writes[nextWrite].write;
      if (isCustom(w)) chip.write(w.address, w.data);
    }
    RegisterImage next = n == 0 ? QuietRhythm() : regs;
    const std::int64_t from = FrameStart(n, chipRate), to = FrameStart(n + 1, chipRate);
    const bool voicedNoise = n < noise.size() && n < frames.size() && frames[n].pitch > 0 &&
                             IsVoicedNoise(noise[n]);
    const bool isNoise = (n < noise.size() && noise[n].noise) || voicedNoise;
    const NoiseWeights& weights = voicedNoise ? kVoicedNoiseWeights : kNoiseFitWeights;
    bool played = false;
    // A burst out of silence starts at its onset within the frame (the
    // closed loop measures it so: the whole frame, the sounds from the
    // onset); a noise already sounding goes on from the frame's start.
    const bool fresh = isNoise && !voicedNoise && sounding == 0 && keyedLast == 0;
    const std::uint64_t frameAt = n * std::uint64_t{formats::kFrameSamples};
    const std::uint64_t onsetAt = frameAt + static_cast<std::uint64_t>(fresh ? noise[n].onset : 0);
    const std::int64_t delay = ChipSampleAt(static_cast<std::int64_t>(onsetAt), chipRate) - from;
    if (isNoise) {
      std::array<double, formats::kNoiseBands> target{};
      for (int b = 0; b < formats::kNoiseBands; ++b) target[b] = noise[n].bandDb[b] - inputOverChip;
      NoiseFit choice = ChooseRhythm(target, table, weights);
      // Keep the frame before's sounds unless another fits clearly better.
      if (previous >= 0 && previous != choice.candidate &&
          FitLevels(table[static_cast<std::size_t>(previous)].bandDb, target, weights).rmsErrorDb <=
              choice.rmsErrorDb + 1.0) {
        choice.candidate = previous;
      }
      const RhythmSetting& s = table[static_cast<std::size_t>(choice.candidate)].setting;
      // The gain this frame needs beyond volume 0 with the given keys, as
      // the chip plays it from where it stands.
      auto needed = [&](unsigned keys) {
        return GainNeeded(chip, next, s, keys, from, to, target, weights, analyzer, delay);
      };
      unsigned keys = s.sounds & ~sounding;
      double gain = needed(keys);
      // Too quiet at volume 0: key the sounds on afresh (not those keyed in
      // the frame before, whose key is only now released).
      const unsigned again = s.sounds & ~keyedLast;
      if (gain > 1.5 && again != keys) {
        const double fresh = needed(again);
        if (fresh < gain) keys = again, gain = fresh;
      }
      const long volume = std::lround(-gain / 3.0);
      if (volume <= kQuietRhythm + 2) {
        next = WithSetting(next, s, static_cast<int>(std::clamp(volume, 0L, long{kQuietRhythm})), keys);
        sounding = s.sounds;
        keyedLast = keys;
        previous = choice.candidate;
        played = true;
      }
    }
    if (!played) {
      if (n > 0 && (sounding != 0 || keyedLast != 0)) next = Silenced(next);
      sounding = keyedLast = 0;
      previous = -1;
    }
    const std::vector<ym2413::RegisterWrite> writes = RhythmWritesBetween(regs, next);
    const bool atOnset = played && delay > 0;
    Play(chip, writes, from, to, atOnset ? delay : 0);
    for (const ym2413::RegisterWrite& w : writes) added.push_back({atOnset ? onsetAt : frameAt, w});
    regs = next;
  }
  ym2413::MergeWrites(program, added);
}

}  // namespace voice
