#include "voice/chip/rhythmnoise.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <stdexcept>
#include <string>

#include "formats/pitchtrack.h"
#include "voice/chip/schedule.h"
#include "voice/unvoiced/bandlevels.h"
#include "ym2413/registers.h"
#include "ym2413/ym2413.h"

namespace voice {
namespace {

constexpr int kQuiet = 15;
constexpr std::uint8_t kCh7 = 7, kCh8 = 8;
// The registers the rhythm noise writes, in the order of a frame's writes:
// frequencies, then volumes, then the keys, so that a sound keyed on starts
// with its final settings.
constexpr std::uint8_t kWriteOrder[] = {
    ym2413::kFnumLowBase + kCh7,          ym2413::kFnumHighBase + kCh7,
    ym2413::kFnumLowBase + kCh8,          ym2413::kFnumHighBase + kCh8,
    ym2413::kInstrumentVolumeBase + 6,    ym2413::kInstrumentVolumeBase + kCh7,
    ym2413::kInstrumentVolumeBase + kCh8, ym2413::kRhythmAddress};

// The grid of F-numbers tried on channels 7 and 8: one per octave.
constexpr int kGridFnum = 320;
constexpr int kGridBlocks = 8;

// The longest frame at the chip's rate (735 samples at 44100 Hz).
int ChipFrameLength(double chipRate) {
  return static_cast<int>(std::ceil(formats::kFrameSamples * chipRate / formats::kSampleRate));
}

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
  auto vol = [&](unsigned sound) { return (sounds & sound) ? volume : kQuiet; };
  ym2413::RhythmVolumes v;
  v.bassDrum = v.tomTom = kQuiet;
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

// Rhythm mode on, every sound quiet and keyed off.
RegisterImage QuietRhythm() {
  RegisterImage regs{};
  SetKeys(regs, 0);
  SetVolumes(regs, 0, kQuiet);
  return regs;
}

// The rhythm registers for setting `s` at `volume`, keys set for `keyed`;
// channels 7 and 8 with SUS, so that a released sound falls slowly.
RegisterImage WithSetting(RegisterImage regs, const RhythmSetting& s, int volume, unsigned keyed) {
  SetFrequency(regs, kCh7, s.ch7, true);
  SetFrequency(regs, kCh8, s.ch8, true);
  SetVolumes(regs, s.sounds, volume);
  SetKeys(regs, keyed);
  return regs;
}

// Every sound quiet, keys off, SUS cleared (the quicker release) and the
// phases of channels 7 and 8 stopped (F-number 0): a quieted sound still
// sounds a few units until its release ends, and with its phases still its
// waves no longer change sign, so what is left is a constant, not a hiss.
RegisterImage Silenced(RegisterImage regs) {
  SetFrequency(regs, kCh7, {}, false);
  SetFrequency(regs, kCh8, {}, false);
  SetVolumes(regs, 0, kQuiet);
  SetKeys(regs, 0);
  return regs;
}

std::vector<ym2413::RegisterWrite> RhythmWritesBetween(const RegisterImage& a,
                                                        const RegisterImage& b) {
  std::vector<ym2413::RegisterWrite> writes;
  for (std::uint8_t address : kWriteOrder) {
    if (a[address] != b[address]) writes.push_back({address, b[address]});
  }
  return writes;
}

void Apply(ym2413::Chip& chip, const std::vector<ym2413::RegisterWrite>& writes) {
  for (const ym2413::RegisterWrite& w : writes) chip.write(w.address, w.data);
}

// Renders chip samples [from, to) and measures them.
BandPowers RenderAndMeasure(ym2413::Chip& chip, std::int64_t from, std::int64_t to,
                            BandAnalyzer& analyzer) {
  std::vector<std::int16_t> raw(static_cast<std::size_t>(to - from));
  chip.generate(raw.data(), raw.size());
  std::vector<float> x(raw.size());
  for (std::size_t i = 0; i < raw.size(); ++i) x[i] = static_cast<float>(raw[i] / 32768.0);
  return analyzer.Powers(x);
}

std::int64_t FrameStart(std::size_t n, double chipRate) {
  return ChipSampleAt(static_cast<std::int64_t>(n) * formats::kFrameSamples, chipRate);
}

std::vector<RhythmSetting> Grid() {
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

// Frame levels of a program played alone on the chip.
std::vector<double> ProgramFrameLevels(const formats::TimedProgram& program, double chipClock) {
  ym2413::Chip chip(chipClock);
  const double chipRate = chip.sampleRate();
  BandAnalyzer analyzer(ChipFrameLength(chipRate), chipRate);
  std::vector<double> levels;
  std::vector<std::int16_t> raw;
  std::vector<float> frame;
  for (std::size_t n = 0; n < program.size(); ++n) {
    frame.clear();
    std::int64_t at = FrameStart(n, chipRate);
    auto renderTo = [&](std::int64_t end) {
      raw.resize(static_cast<std::size_t>(end - at));
      chip.generate(raw.data(), raw.size());
      for (std::int16_t s : raw) frame.push_back(static_cast<float>(s / 32768.0));
      at = end;
    };
    for (const formats::TimedWrites& instant : program[n]) {
      renderTo(ChipSampleAt(static_cast<std::int64_t>(n) * formats::kFrameSamples + instant.offset,
                            chipRate));
      Apply(chip, instant.writes);
    }
    renderTo(FrameStart(n + 1, chipRate));
    levels.push_back(ToLevels(analyzer.Powers(frame)).levelDb);
  }
  return levels;
}

}  // namespace

std::optional<double> VoiceInputOverChipDb(std::span<const formats::FrameChoice> frames,
                                           std::span<const formats::NoiseFrame> noise,
                                           const formats::TimedProgram& melodic, double chipClock) {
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

namespace {

// Input level minus chip level, in dB: VoiceInputOverChipDb; without voiced
// frames, the loudest noise frame plays with the loudest candidate at volume 0.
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

}  // namespace

RhythmTable MeasureRhythmTable() {
  RhythmTable table;
  ym2413::Chip chip;
  const double chipRate = chip.sampleRate();
  BandAnalyzer analyzer(ChipFrameLength(chipRate), chipRate);
  constexpr int kMeasuredFrames = 3;
  for (const RhythmSetting& s : Grid()) {
    chip.reset();
    const RegisterImage quiet = QuietRhythm();
    Apply(chip, RhythmWritesBetween(RegisterImage{}, quiet));
    // As a noise plays: keyed on for one frame, then released with SUS.
    const RegisterImage keyed = WithSetting(quiet, s, 0, s.sounds);
    Apply(chip, RhythmWritesBetween(quiet, keyed));
    RenderAndMeasure(chip, FrameStart(0, chipRate), FrameStart(1, chipRate), analyzer);
    Apply(chip, RhythmWritesBetween(keyed, WithSetting(quiet, s, 0, 0)));
    BandPowers sum;
    for (int f = 1; f <= kMeasuredFrames; ++f) {
      const BandPowers p = RenderAndMeasure(chip, FrameStart(f, chipRate),
                                            FrameStart(f + 1, chipRate), analyzer);
      sum.level += p.level / kMeasuredFrames;
      for (int b = 0; b < formats::kNoiseBands; ++b) sum.band[b] += p.band[b] / kMeasuredFrames;
    }
    table.push_back({s, ToLevels(sum).bandDb});
  }
  return table;
}

const RhythmTable& DefaultRhythmTable() {
  static const RhythmTable table = MeasureRhythmTable();
  return table;
}

NoiseFit FitLevels(const std::array<double, formats::kNoiseBands>& levelsDb,
                   const std::array<double, formats::kNoiseBands>& targetDb,
                   const NoiseWeights& weight) {
  // Each side's bands count no lower than kFitRangeDb below its loudest.
  auto floored = [](const std::array<double, formats::kNoiseBands>& db) {
    const double floor = *std::max_element(db.begin(), db.end()) - kFitRangeDb;
    std::array<double, formats::kNoiseBands> out{};
    for (int b = 0; b < formats::kNoiseBands; ++b) out[b] = std::max(db[b], floor);
    return out;
  };
  const std::array<double, formats::kNoiseBands> levels = floored(levelsDb),
                                                 target = floored(targetDb);
  double weights = 0, sum = 0;
  for (int b = 0; b < formats::kNoiseBands; ++b) {
    weights += weight[b];
    sum += weight[b] * (target[b] - levels[b]);
  }
  NoiseFit fit;
  fit.gainDb = sum / weights;
  double error = 0;
  for (int b = 0; b < formats::kNoiseBands; ++b) {
    const double d = target[b] - levels[b] - fit.gainDb;
    error += weight[b] * d * d;
  }
  fit.rmsErrorDb = std::sqrt(error / weights);
  return fit;
}

NoiseFit ChooseRhythm(const std::array<double, formats::kNoiseBands>& targetDb,
                      const RhythmTable& table, const NoiseWeights& weights) {
  NoiseFit best;
  for (std::size_t c = 0; c < table.size(); ++c) {
    NoiseFit fit = FitLevels(table[c].bandDb, targetDb, weights);
    if (best.candidate < 0 || fit.rmsErrorDb < best.rmsErrorDb) {
      fit.candidate = static_cast<int>(c);
      best = fit;
    }
  }
  return best;
}

bool IsVoicedNoise(const formats::NoiseFrame& frame) {
  if (frame.noise || frame.levelDb <= formats::kNoiseFloorDb) return false;
  const double upper = 10.0 * std::log10(std::pow(10.0, frame.bandDb[4] / 10.0) +
                                         std::pow(10.0, frame.bandDb[5] / 10.0));
  return upper >= frame.levelDb - kVoicedNoiseWithinDb;
}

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

void AddRhythmNoise(formats::TimedProgram& program, std::span<const formats::FrameChoice> frames,
                    std::span<const formats::NoiseFrame> noise, const RhythmTable& table,
                    double chipClock) {
  AddRhythmNoise(program, frames, noise, table, chipClock,
                 VoiceInputOverChipDb(frames, noise, program, chipClock));
}

void AddRhythmNoise(formats::TimedProgram& program, std::span<const formats::FrameChoice> frames,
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
  const double chipRate = chip.sampleRate();
  BandAnalyzer analyzer(ChipFrameLength(chipRate), chipRate);
  RegisterImage regs{};
  unsigned sounding = 0;   // sounds playing the noise
  unsigned keyedLast = 0;  // sounds keyed on in the frame before (released in this one)
  int previous = -1;       // the candidate of the frame before
  for (std::size_t n = 0; n < program.size(); ++n) {
    RegisterImage next = n == 0 ? QuietRhythm() : regs;
    const std::int64_t from = FrameStart(n, chipRate), to = FrameStart(n + 1, chipRate);
    const bool voicedNoise = n < noise.size() && n < frames.size() && frames[n].pitch > 0 &&
                             IsVoicedNoise(noise[n]);
    const bool isNoise = (n < noise.size() && noise[n].noise) || voicedNoise;
    const NoiseWeights& weights = voicedNoise ? kVoicedNoiseWeights : kNoiseFitWeights;
    bool played = false;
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
        ym2413::Chip trial = chip;
        Apply(trial, RhythmWritesBetween(next, WithSetting(next, s, 0, keys)));
        return FitLevels(ToLevels(RenderAndMeasure(trial, from, to, analyzer)).bandDb, target, weights)
            .gainDb;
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
      if (volume <= kQuiet + 2) {
        next = WithSetting(next, s, static_cast<int>(std::clamp(volume, 0L, long{kQuiet})), keys);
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
    Apply(chip, writes);
    std::vector<std::int16_t> raw(static_cast<std::size_t>(to - from));
    chip.generate(raw.data(), raw.size());
    formats::AddWrites(program[n], 0, writes);
    regs = next;
  }
}

}  // namespace voice
