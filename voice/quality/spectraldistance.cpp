#include "voice/quality/spectraldistance.h"

#include <aubio/aubio.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>
#include <stdexcept>
#include <utility>

#include "voice/parallel/frameblocks.h"

#include "voice/pitch/pitchtracker.h"

namespace voice {
namespace {

constexpr int kWindow = 2048;

struct FftDeleter {
  void operator()(aubio_fft_t* p) const { del_aubio_fft(p); }
};
struct FvecDeleter {
  void operator()(fvec_t* v) const { del_fvec(v); }
};
struct CvecDeleter {
  void operator()(cvec_t* v) const { del_cvec(v); }
};

// Spectra in dB of every frame, bins kLowestHz..kHighestHz.
class FrameSpectrumDb {
 public:
  FrameSpectrumDb()
      : fft_((EnsureMemoryAtHand(), new_aubio_fft(kWindow))), in_(new_fvec(kWindow)), complex_(new_fvec(kWindow)),
        out_(new_cvec(kWindow)), window_(kWindow) {
    if (!fft_ || !in_ || !complex_ || !out_) throw std::runtime_error("aubio could not create an FFT");
    double sum = 0;
    for (int i = 0; i < kWindow; ++i) {
      window_[static_cast<std::size_t>(i)] =
          0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * i / kWindow);
      sum += window_[static_cast<std::size_t>(i)];
    }
    // A full-scale sine gives a peak magnitude of sum / 2.
    scale_ = 2.0 / sum;
    first_ = static_cast<int>(std::ceil(kLowestHz * kWindow / formats::kSampleRate));
    last_ = static_cast<int>(std::floor(kHighestHz * kWindow / formats::kSampleRate));
  }

  // The bins' levels of `frame` of x into db (kFloorDb wherever x is
  // digitally silent under the window: what the transform of zeros gives).
  void Of(const SignalView& x, std::size_t frame, std::vector<double>& db) {
    const auto centre =
        static_cast<std::int64_t>(frame) * formats::kFrameSamples + formats::kFrameSamples / 2;
    bool silent = true;
    for (int i = 0; i < kWindow; ++i) {
      const float s = x.At(centre - kWindow / 2 + i);
      silent = silent && s == 0.0f;
      in_->data[i] = static_cast<smpl_t>(s * window_[static_cast<std::size_t>(i)]);
    }
    db.assign(static_cast<std::size_t>(last_ - first_ + 1), kFloorDb);
    if (silent) return;
    // Magnitudes only: the phases aubio_fft_do adds (an arctangent a bin)
    // are not used.
    aubio_fft_do_complex(fft_.get(), in_.get(), complex_.get());
    aubio_fft_get_norm(complex_.get(), out_.get());
    for (int k = first_; k <= last_; ++k) {
      const double magnitude = out_->norm[k] * scale_;
      if (magnitude > 0) {
        db[static_cast<std::size_t>(k - first_)] = std::max(kFloorDb, 20.0 * std::log10(magnitude));
      }
    }
  }

 private:
  std::unique_ptr<aubio_fft_t, FftDeleter> fft_;
  std::unique_ptr<fvec_t, FvecDeleter> in_;
  std::unique_ptr<fvec_t, FvecDeleter> complex_;
  std::unique_ptr<cvec_t, CvecDeleter> out_;
  std::vector<double> window_;
  double scale_ = 1;
  int first_ = 0;
  int last_ = 0;
};

}  // namespace

// One transform per thread, made on the calling thread: making FFT plans is
// not safe from several threads.
struct SpectralDistances::Workers {
  static constexpr std::size_t kMinBlockFrames = 32;
  Workers(int threads, std::size_t frames, FrameBlocks* shared)
      : own(shared ? nullptr : std::make_unique<FrameBlocks>(threads, frames, kMinBlockFrames)),
        blocks(shared ? *shared : *own) {
    for (int w = 0; w < blocks.Workers(); ++w) spectra.push_back(std::make_unique<FrameSpectrumDb>());
  }
  std::unique_ptr<FrameBlocks> own;
  FrameBlocks& blocks;
  std::vector<std::unique_ptr<FrameSpectrumDb>> spectra;
};

SpectralDistances::SpectralDistances(int threads, std::size_t frames)
    : workers_(std::make_unique<Workers>(threads, frames, nullptr)) {}

SpectralDistances::SpectralDistances(FrameBlocks& blocks)
    : workers_(std::make_unique<Workers>(0, 0, &blocks)) {}

SpectralDistances::~SpectralDistances() = default;

void SpectralDistances::Measure(const SignalView& reference, std::span<const SignalView> others,
                                std::size_t first, std::size_t end,
                                std::vector<std::vector<double>>& distance) {
  // Every frame is measured on its own window; the reference's spectrum is
  // taken once and compared with each other signal's.
  workers_->blocks.ForEach(first, end, Workers::kMinBlockFrames,
                           [&](int worker, std::size_t from, std::size_t to) {
    FrameSpectrumDb& spectrum = *workers_->spectra[static_cast<std::size_t>(worker)];
    std::vector<double> la, lb;
    for (std::size_t n = from; n < to; ++n) {
      spectrum.Of(reference, n, la);
      for (std::size_t o = 0; o < distance.size(); ++o) {
        if (n >= distance[o].size()) continue;
        if (o < others.size()) {
          spectrum.Of(others[o], n, lb);
        } else {
          lb.assign(la.size(), kFloorDb);  // silence: the transform of zeros
        }
        double sum = 0;
        for (std::size_t k = 0; k < la.size(); ++k) sum += (la[k] - lb[k]) * (la[k] - lb[k]);
        distance[o][n] = std::sqrt(sum / static_cast<double>(la.size()));
      }
    }
  });
}

std::vector<std::vector<double>> LogSpectralDistances(std::span<const float> reference,
                                                      std::span<const std::span<const float>> others,
                                                      int threads, bool silence) {
  std::vector<std::vector<double>> distance(others.size() + (silence ? 1 : 0));
  std::size_t frames = silence ? reference.size() / formats::kFrameSamples : 0;
  std::vector<SignalView> views;
  for (std::size_t o = 0; o < others.size(); ++o) {
    distance[o].resize(std::min(reference.size(), others[o].size()) / formats::kFrameSamples);
    frames = std::max(frames, distance[o].size());
    views.push_back(SignalView::Whole(others[o]));
  }
  if (silence) distance.back().resize(frames);
  SpectralDistances(threads, frames).Measure(SignalView::Whole(reference), views, 0, frames, distance);
  return distance;
}

std::vector<double> LogSpectralDistance(std::span<const float> a, std::span<const float> b,
                                        int threads) {
  const std::span<const float> others[] = {b};
  return std::move(LogSpectralDistances(a, others, threads)[0]);
}

double FrameLevelDb(std::span<const float> frame) {
  double energy = 0;
  for (float v : frame) {
    const double s = v;
    energy += s * s;
  }
  const double rms = std::sqrt(energy / formats::kFrameSamples);
  return rms > 0 ? 20.0 * std::log10(rms) : -200.0;
}

std::vector<double> FrameLevelsDb(std::span<const float> samples) {
  std::vector<double> levels(samples.size() / formats::kFrameSamples);
  for (std::size_t n = 0; n < levels.size(); ++n) {
    levels[n] = FrameLevelDb(samples.subspan(n * formats::kFrameSamples, formats::kFrameSamples));
  }
  return levels;
}

FixedTone::FixedTone(std::span<const double> levels, std::span<const std::uint16_t> pitch,
                     std::size_t samples)
    : amplitude_(levels.size()), hz_(levels.size()), samples_(samples) {
  for (std::size_t n = 0; n < levels.size(); ++n) {
    hz_[n] = n < pitch.size() ? pitch[n] : 0;
    amplitude_[n] = hz_[n] > 0 && levels[n] > -200 ? std::sqrt(2.0) * std::pow(10.0, levels[n] / 20) : 0;
  }
}

void FixedTone::Next(std::size_t count, std::vector<float>* out) {
  const std::size_t frames = amplitude_.size();
  const std::size_t sounding = frames * formats::kFrameSamples;
  const std::size_t end = std::min(samples_, next_ + count);
  for (; next_ < end; ++next_) {
    const std::size_t i = next_;
    if (i >= sounding) {
      out->push_back(0.0f);  // the part frame at the end
      continue;
    }
    // Position relative to frame centres: glide from centre n to centre n + 1.
    const double t =
        (static_cast<double>(i) - formats::kFrameSamples / 2.0) / formats::kFrameSamples;
    const auto n = static_cast<std::int64_t>(std::floor(t));
    const double f = t - static_cast<double>(n);
    const auto at = [&](const std::vector<double>& v, std::int64_t k) {
      return v[static_cast<std::size_t>(std::clamp<std::int64_t>(k, 0, static_cast<std::int64_t>(frames) - 1))];
    };
    const double a = at(amplitude_, n) * (1 - f) + at(amplitude_, n + 1) * f;
    // A voiced frame next to an unvoiced one keeps its own pitch while fading.
    double h0 = at(hz_, n), h1 = at(hz_, n + 1);
    if (h0 == 0) h0 = h1;
    if (h1 == 0) h1 = h0;
    const double h = h0 * (1 - f) + h1 * f;
    phase_ += 2.0 * std::numbers::pi * h / formats::kSampleRate;
    if (phase_ > 2.0 * std::numbers::pi) phase_ -= 2.0 * std::numbers::pi;
    out->push_back(static_cast<float>(a * std::sin(phase_)));
  }
}

std::vector<float> FixedToneBaseline(std::span<const float> input,
                                     std::span<const std::uint16_t> pitch) {
  std::vector<float> out;
  out.reserve(input.size());
  FixedTone(FrameLevelsDb(input), pitch, input.size()).Next(input.size(), &out);
  return out;
}

}  // namespace voice
