#include "voice/chip/harmonicchannels.h"

#include <algorithm>
#include <cmath>

#include "formats/pitchtrack.h"
#include "voice/chip/chipmapping.h"
#include "voice/chip/schedule.h"
#include "voice/unvoiced/bandlevels.h"
#include "ym2413/registers.h"
#include "ym2413/ym2413.h"

namespace voice {
namespace {

constexpr int kQuiet = 15;
constexpr int kParkInstrument = 0;  // the custom instrument
constexpr int kMeasuredFrames = 40;  // the envelope has settled by then
constexpr double kMeasuredHz = 2000.0;

RegisterImage WithChannel(RegisterImage regs, int channel, FrequencyRegisters f, bool key, int volume,
                          int instrument = kHarmonicInstrument) {
  for (const ym2413::RegisterWrite& w : ym2413::FnumRegisters(channel, f.fnum, f.block, key)) {
    regs[w.address] = w.data;
  }
  const ym2413::RegisterWrite v = ym2413::InstrumentVolume(channel, instrument, volume);
  regs[v.address] = v.data;
  return regs;
}

std::vector<ym2413::RegisterWrite> ChannelWritesBetween(const RegisterImage& a,
                                                         const RegisterImage& b) {
  std::vector<ym2413::RegisterWrite> writes;
  // Volumes first, then each channel's F-number and last its key, so that a
  // key-on sounds at its final frequency and level.
  for (int ch : kHarmonicChannels) {
    const int address = ym2413::kInstrumentVolumeBase + ch;
    if (a[address] != b[address]) writes.push_back({static_cast<std::uint8_t>(address), b[address]});
  }
  for (int ch : kHarmonicChannels) {
    for (int address : {ym2413::kFnumLowBase + ch, ym2413::kFnumHighBase + ch}) {
      if (a[address] != b[address]) writes.push_back({static_cast<std::uint8_t>(address), b[address]});
    }
  }
  return writes;
}

}  // namespace

std::vector<double> MeasureHarmonicLevels() {
  ym2413::Chip chip;
  const double chipRate = chip.sampleRate();
  const int length =
      static_cast<int>(std::ceil(formats::kFrameSamples * chipRate / formats::kSampleRate));
  BandAnalyzer analyzer(length, chipRate);
  const int channel = kHarmonicChannels[0];
  const RegisterImage keyed =
      WithChannel(RegisterImage{}, channel, FrequencyFor(kMeasuredHz, chipRate), true, 0);
  for (const ym2413::RegisterWrite& w : ChannelWritesBetween(RegisterImage{}, keyed))
    chip.write(w.address, w.data);
  std::vector<double> levels;
  std::vector<std::int16_t> raw;
  std::vector<float> x;
  for (int n = 0; n < kMeasuredFrames; ++n) {
    const std::int64_t from = ChipSampleAt(std::int64_t{n} * formats::kFrameSamples, chipRate);
    const std::int64_t to = ChipSampleAt(std::int64_t{n + 1} * formats::kFrameSamples, chipRate);
    raw.resize(static_cast<std::size_t>(to - from));
    chip.generate(raw.data(), raw.size());
    x.resize(raw.size());
    for (std::size_t i = 0; i < raw.size(); ++i) x[i] = static_cast<float>(raw[i] / 32768.0);
    levels.push_back(analyzer.Levels(x).levelDb);
  }
  return levels;
}

const std::vector<double>& DefaultHarmonicLevels() {
  static const std::vector<double> levels = MeasureHarmonicLevels();
  return levels;
}

double TrackPitchHz(const formats::FrameChoice& frame) {
  return frame.tone % 16 == 0 ? frame.pitch / 2.0 : static_cast<double>(frame.pitch);
}

void AddHarmonicChannels(ym2413::WriteSequence& program,
                         std::span<const formats::FrameChoice> frames,
                         std::span<const formats::NoiseFrame> noise, double inputOverChipDb,
                         const std::vector<double>& levelsAfterKeyOn, double chipSampleRate) {
  const bool any = std::any_of(noise.begin(), noise.end(), [](const formats::NoiseFrame& f) {
    return std::any_of(f.peaks.begin(), f.peaks.end(),
                       [](const formats::HarmonicPeak& p) { return p.harmonic > 0; });
  });
  if (!any || levelsAfterKeyOn.empty()) return;
  RegisterImage regs{};
  std::vector<ym2413::TimedWrite> added;  // each frame's at its start
  std::array<int, formats::kHarmonicPeaks> framesOn{};  // frames since key-on; 0: off
  const std::size_t frameCount = program.samples / formats::kFrameSamples;
  for (std::size_t n = 0; n < frameCount; ++n) {
    RegisterImage next = regs;
    std::array<formats::HarmonicPeak, formats::kHarmonicPeaks> peaks{};
    const bool voiced = n < frames.size() && n < noise.size() && frames[n].pitch > 0;
    if (voiced) peaks = noise[n].peaks;
    // Lowest harmonic first; absent ones last.
    std::sort(peaks.begin(), peaks.end(),
              [](const formats::HarmonicPeak& a, const formats::HarmonicPeak& b) {
                return (a.harmonic == 0 ? 1000 : a.harmonic) <
                       (b.harmonic == 0 ? 1000 : b.harmonic);
              });
    for (std::size_t k = 0; k < peaks.size(); ++k) {
      const int channel = kHarmonicChannels[k];
      const bool keyed = ym2413::DecodePitch(regs[ym2413::kFnumLowBase + channel],
                                             regs[ym2413::kFnumHighBase + channel]).key;
      if (peaks[k].harmonic == 0) {
        // Nothing to play (the stretch ended, or this frame has fewer
        // harmonics): parked at once, keyed off at volume 15 and switched to
        // the custom instrument, whose release (the preview's, rate 9) ends
        // within three frames; the flute's own would ring on for a quarter
        // of a second. Only an operator whose release has ended is silent:
        // at volume 15 a sounding one still gives the sign of its wave, a
        // few units (ym2413.cpp), and with its phase stopped that would be a
        // constant of a few units below zero for the whole release, a floor
        // between words. So the F-number stays as it was.
        const ym2413::ChannelPitch was = ym2413::DecodePitch(regs[ym2413::kFnumLowBase + channel],
                                                             regs[ym2413::kFnumHighBase + channel]);
        next = WithChannel(next, channel,
                           {static_cast<std::uint16_t>(was.fnum), static_cast<std::uint8_t>(was.block)},
                           false, kQuiet, kParkInstrument);
        framesOn[k] = 0;
        continue;
      }
      const int age = keyed ? framesOn[k] : 0;
      const double chipLevel = levelsAfterKeyOn[std::min<std::size_t>(
          static_cast<std::size_t>(age), levelsAfterKeyOn.size() - 1)];
      const double target = peaks[k].levelDb - inputOverChipDb;
      const int volume =
          static_cast<int>(std::clamp(std::lround((chipLevel - target) / 3.0), 0L, long{kQuiet}));
      const FrequencyRegisters f =
          FrequencyFor(peaks[k].harmonic * TrackPitchHz(frames[n]), chipSampleRate);
      next = WithChannel(next, channel, f, true, volume);
      framesOn[k] = age + 1;
    }
    for (const ym2413::RegisterWrite& w : ChannelWritesBetween(regs, next)) {
      added.push_back({n * std::uint64_t{formats::kFrameSamples}, w});
    }
    regs = next;
  }
  ym2413::MergeWrites(program, added);
}

}  // namespace voice
