// The frame spectra's correlations compiled for the avx512 width (see framespectra_impl.inc).
#define SPECTRA_NS avx512
#define SPECTRA_LANES 8
#include "matcher/framespectra_impl.inc"

namespace matcher::detail {
void CorrelateAvx512(const double* x, const double* steps, double* power) { avx512::Correlate(x, steps, power); }
}  // namespace matcher::detail
