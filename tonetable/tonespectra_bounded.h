// The bounded kernel: every layered signal's spectrum follows from one
// transform of the resampled tone, evaluated fast together with a proven
// bound on its distance from the literal sums. A bin whose truncated value
// the bound decides is taken from it; any other bin falls back to the literal
// sums (tonespectra_direct.h), so the integers are always the literal ones.
#pragma once

#include <cstdint>

#include "cpu/isa.h"
#include "tonetable/layout.h"
#include "tonetable/tonespectra_steps.h"

namespace tonetable::spectra {

// Estimates of the literal sums of every variant, position and bin, with a
// bound: |literal re - re| <= bound and |literal im - im| <= bound.
// Exposed so that tests can check the bound against the literal sums.
struct SpectraEstimates {
  double re[kVariantCount][kPositions][kBinCount];
  double im[kVariantCount][kPositions][kBinCount];
  double bound[kVariantCount][kPositions][kBinCount];
};
void EstimateSpectra(const std::int16_t* samples, SpectraEstimates* out);

// Fills the 16 entries, deciding the bins at the given vector width (which
// the processor must run); returns how many per-position bins needed the
// literal fallback (at most 76 x 128 for a tone).
int ComputeBounded(const std::int16_t* samples, std::uint16_t* entries, cpu::Isa width);

}  // namespace tonetable::spectra
