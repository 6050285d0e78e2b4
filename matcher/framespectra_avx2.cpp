// The frame spectra's correlations compiled for the avx2 width (see framespectra_impl.inc).
#define SPECTRA_NS avx2
#define SPECTRA_LANES 4
#include "matcher/framespectra_impl.inc"

namespace matcher::detail {
void CorrelateAvx2(const double* x, const double* steps, double* power) { avx2::Correlate(x, steps, power); }
}  // namespace matcher::detail
