#include "voice/recording/tonerecording.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "voice/recording/recordingvoice.h"
#include "ym2413/registers.h"
#include "resample/resample.h"
#include "ym2413/ym2413.h"

namespace tonerecording {
int ChipBlockLength() {
  const double ratio = kOutputRate / (kRecordingClockHz / 72.0);
  return 2 * kResampleMargin + static_cast<int>(std::ceil(tonetable::kSamplesPerTone / ratio)) + 2;
}

int FirstKeptOutput() {
  const double ratio = kOutputRate / (kRecordingClockHz / 72.0);
  return static_cast<int>(std::ceil(kResampleMargin * ratio));
}

std::vector<float> RenderChipBlock(int tone) { return RenderChipBlock(InstrumentRegisters(tone)); }

std::vector<float> RenderChipBlock(const InstrumentBytes& instrument) {
  ym2413::Chip chip(kRecordingClockHz);
  for (int i = 0; i < 8; ++i) chip.write(static_cast<std::uint8_t>(i), instrument[i]);
  const ym2413::RegisterWrite custom = ym2413::InstrumentVolume(0, 0, 0);  // loudest volume
  chip.write(custom.address, custom.data);
  for (const ym2413::RegisterWrite& w : ym2413::FnumRegisters(0, kFnum, kBlock, true)) {
    chip.write(w.address, w.data);  // key on
  }
  std::vector<std::int16_t> raw(kSettleSamples - kResampleMargin + ChipBlockLength());
  chip.generate(raw.data(), raw.size());
  return std::vector<float>(raw.begin() + (kSettleSamples - kResampleMargin), raw.end());
}

Tone ResampleDirect(resample::Resampler& resampler, const std::vector<float>& block) {
  const std::vector<float> output = resampler.convertBlock(block.data(), block.size());
  const auto first = static_cast<std::size_t>(FirstKeptOutput());
  Tone result{};
  if (output.size() < first + result.size()) {
    throw std::runtime_error("resampler returned too few samples");
  }
  std::copy_n(output.begin() + static_cast<std::ptrdiff_t>(first), result.size(), result.begin());
  return result;
}

ToneResampler::ToneResampler()
    : start_(tonetable::kSamplesPerTone), taps_(std::size_t{tonetable::kSamplesPerTone} * kWidth) {
  const double chipRate = kRecordingClockHz / 72.0;
  const double ratio = kOutputRate / chipRate;
  const int length = ChipBlockLength();
  const int first = FirstKeptOutput();
  // Output k lies at input time k / ratio; its taps are centred there.
  for (int k = 0; k < tonetable::kSamplesPerTone; ++k) {
    start_[k] = static_cast<int>(std::floor((first + k) / ratio)) - kWidth / 2;
    if (start_[k] < 0 || start_[k] + kWidth > length) {
      throw std::logic_error("tone block too short for the resampler's taps");
    }
  }
  // Impulses one window apart: each output's taps see at most one of them,
  // so one conversion measures kWidth/spacing of every output's taps.
  constexpr int kSpacing = kWidth;
  resample::Resampler resampler(chipRate, kOutputRate);
  std::vector<float> impulses(static_cast<std::size_t>(length));
  for (int offset = 0; offset < kSpacing; ++offset) {
    std::fill(impulses.begin(), impulses.end(), 0.0f);
    for (int i = offset; i < length; i += kSpacing) impulses[i] = 1.0f;
    const std::vector<float> out = resampler.convertBlock(impulses.data(), impulses.size());
    for (int k = 0; k < tonetable::kSamplesPerTone; ++k) {
      // The one impulse inside this output's window.
      const int i = start_[k] + ((offset - start_[k]) % kSpacing + kSpacing) % kSpacing;
      if (i < start_[k] + kWidth) {
        taps_[static_cast<std::size_t>(k) * kWidth + (i - start_[k])] =
            out[static_cast<std::size_t>(first + k)];
      }
    }
  }
}

Tone ToneResampler::apply(const std::vector<float>& block) const {
  Tone result{};
  for (int k = 0; k < tonetable::kSamplesPerTone; ++k) {
    const float* x = block.data() + start_[k];
    const float* c = taps_.data() + static_cast<std::size_t>(k) * kWidth;
    // Four running sums in a fixed order: the compiler may keep them in
    // vector registers without changing a single rounding.
    double sums[4] = {0, 0, 0, 0};
    for (int j = 0; j < kWidth; j += 4) {
      for (int lane = 0; lane < 4; ++lane) {
        sums[lane] += static_cast<double>(c[j + lane]) * static_cast<double>(x[j + lane]);
      }
    }
    result[k] = static_cast<float>((sums[0] + sums[1]) + (sums[2] + sums[3]));
  }
  return result;
}

Tone RenderTone(const InstrumentBytes& instrument, const ToneResampler& resampler) {
  return resampler.apply(RenderChipBlock(instrument));
}

Tone RenderTone(int tone, const ToneResampler& resampler) {
  return RenderTone(InstrumentRegisters(tone), resampler);
}

Recording MakeRecording(int threads, const std::function<void(int)>& progress) {
  return MakeRecording(DefaultToneSet(), threads, progress);
}

Recording MakeRecording(const ToneSet& set, int threads, const std::function<void(int)>& progress) {
  constexpr int kTones = tonetable::kToneCount;
  std::vector<Tone> tones(kTones);
  std::atomic<int> next{0};
  std::atomic<int> done{0};
  std::mutex failureMutex;
  std::string failure;
  const ToneResampler resampler;
  auto worker = [&] {
    try {
      for (int h = next++; h < kTones; h = next++) {
        tones[h] = RenderTone(set.Registers(h), resampler);
        ++done;
      }
    } catch (const std::exception& e) {
      std::lock_guard<std::mutex> lock(failureMutex);
      failure = e.what();
      next = kTones;
    }
  };
  std::vector<std::thread> pool;
  for (int t = 0; t < std::max(1, threads); ++t) {
    // A thread the system will not start (no memory for its stack) only
    // costs speed; with none at all, this thread renders every tone.
    try {
      pool.emplace_back(worker);
    } catch (const std::system_error&) {
      break;
    }
  }
  if (pool.empty()) worker();
  while (done.load() < kTones) {
    {
      std::lock_guard<std::mutex> lock(failureMutex);
      if (!failure.empty()) break;
    }
    if (progress) progress(done.load());
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
  }
  for (auto& t : pool) t.join();
  if (!failure.empty()) throw std::runtime_error(failure);
  if (progress) progress(kTones);

  float peak = 0;
  for (const Tone& t : tones) {
    for (float v : t) peak = std::max(peak, std::fabs(v));
  }
  Recording recording;
  recording.gain = peak > 0 ? 32767.0 / peak : 1.0;
  recording.samples.resize(static_cast<std::size_t>(kTones) * tonetable::kSamplesPerTone);
  std::size_t i = 0;
  for (const Tone& t : tones) {
    for (float v : t) {
      const double scaled = std::clamp(std::nearbyint(v * recording.gain), -32767.0, 32767.0);
      recording.samples[i++] = static_cast<std::int16_t>(scaled);
    }
  }
  return recording;
}

}  // namespace tonerecording
