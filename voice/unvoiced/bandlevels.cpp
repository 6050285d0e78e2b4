#include "voice/unvoiced/bandlevels.h"

#include <aubio/aubio.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>
#include <vector>

#include "voice/parallel/frameblocks.h"

namespace voice {

struct BandAnalyzer::Fft {
  int size = 0;
  aubio_fft_t* fft = nullptr;
  fvec_t* in = nullptr;
  fvec_t *complex = nullptr; // the transform, packed as aubio packs it
  cvec_t* out = nullptr;
  std::vector<double> window;
  double reference = 1;  // one-sided power of a full-scale sine
  ~Fft() {
    if (fft) del_aubio_fft(fft);
    if (in) del_fvec(in);
    if (complex)
      del_fvec(complex);
    if (out) del_cvec(out);
  }
};

BandLevels ToLevels(const BandPowers& p) {
  auto db = [](double power) {
    return power > 0 ? std::max(formats::kNoiseFloorDb, 10.0 * std::log10(power))
                     : formats::kNoiseFloorDb;
  };
  BandLevels l;
  l.levelDb = db(p.level);
  for (int b = 0; b < formats::kNoiseBands; ++b) l.bandDb[b] = db(p.band[b]);
  return l;
}

BandAnalyzer::BandAnalyzer(int length, double sampleRate)
    : length_(length), sampleRate_(sampleRate), fft_(std::make_unique<Fft>()) {
  if (length < 2) throw std::invalid_argument("band analysis needs two samples or more");
  int size = 1;
  while (size < length) size *= 2;
  fft_->size = size;
  EnsureMemoryAtHand();  // aubio does not check its own allocations
  fft_->fft = new_aubio_fft(static_cast<uint_t>(size));
  fft_->in = new_fvec(static_cast<uint_t>(size));
  fft_->complex = new_fvec(static_cast<uint_t>(size));
  fft_->out = new_cvec(static_cast<uint_t>(size));
  if (!fft_->fft || !fft_->in || !fft_->complex || !fft_->out)
    throw std::runtime_error("aubio could not create an FFT");
  double sumSquares = 0;
  for (int i = 0; i < length; ++i) {
    const double w = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * (i + 0.5) / length);
    fft_->window.push_back(w);
    sumSquares += w * w;
  }
  // Parseval: the one-sided bins of a sine of amplitude 1 hold
  // size * sum(w^2) / 4.
  fft_->reference = size * sumSquares / 4.0;
}

BandAnalyzer::~BandAnalyzer() = default;

BandPowers BandAnalyzer::Powers(std::span<const float> samples) {
  for (int i = 0; i < fft_->size; ++i) {
    const double s = i < length_ && static_cast<std::size_t>(i) < samples.size()
                         ? samples[static_cast<std::size_t>(i)] * fft_->window[static_cast<std::size_t>(i)]
                         : 0.0;
    fft_->in->data[i] = static_cast<smpl_t>(s);
  }
  // The magnitudes only: aubio_fft_do would also take every bin's phase
  // (an arctangent each), which no level needs.
  aubio_fft_do_complex(fft_->fft, fft_->in, fft_->complex);
  aubio_fft_get_norm(fft_->complex, fft_->out);
  BandPowers p;
  const double binHz = sampleRate_ / fft_->size;
  for (int k = 1; k <= fft_->size / 2; ++k) {
    const double hz = k * binHz;
    const double power = static_cast<double>(fft_->out->norm[k]) * fft_->out->norm[k] / fft_->reference;
    if (hz >= 50.0) p.level += power;
    for (int b = 0; b < formats::kNoiseBands; ++b) {
      if (hz >= formats::kNoiseBandEdgesHz[b] && hz < formats::kNoiseBandEdgesHz[b + 1])
        p.band[b] += power;
    }
  }
  return p;
}

}  // namespace voice
