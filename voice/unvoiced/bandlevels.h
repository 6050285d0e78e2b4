// Band levels of one short stretch of sound: the measure the unvoiced-sound
// track stores and the one the chip's noise is fitted with, so that both
// sides are measured alike.
//
// The stretch is weighted with a Hann window as long as the stretch and
// transformed (zero-padded to a power of two); a band's level is the power
// of the bins within it, in dB relative to a full-scale sine (a sine that
// peaks at full scale reads 0 dB wherever it lies). The total level counts
// the bins from 50 Hz up. Digital silence reads kNoiseFloorDb.
#pragma once

#include <memory>
#include <span>

#include "formats/noisetrack.h"

namespace voice {

struct BandLevels {
  double levelDb = formats::kNoiseFloorDb;
  std::array<double, formats::kNoiseBands> bandDb{};
};

// Power per band (linear, full-scale sine = 1), for averaging several
// stretches before taking dB.
struct BandPowers {
  double level = 0;
  std::array<double, formats::kNoiseBands> band{};
};
BandLevels ToLevels(const BandPowers& p);

class BandAnalyzer {
 public:
  // Stretches of `length` samples at `sampleRate` hertz.
  BandAnalyzer(int length, double sampleRate);
  ~BandAnalyzer();
  BandAnalyzer(const BandAnalyzer&) = delete;
  BandAnalyzer& operator=(const BandAnalyzer&) = delete;

  int length() const { return length_; }
  // `samples` holds length() samples, full scale +-1; fewer are padded with
  // zeros.
  BandPowers Powers(std::span<const float> samples);
  BandLevels Levels(std::span<const float> samples) { return ToLevels(Powers(samples)); }

 private:
  struct Fft;
  int length_;
  double sampleRate_;
  std::unique_ptr<Fft> fft_;
};

}  // namespace voice
