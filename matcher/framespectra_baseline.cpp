// The frame spectra's correlations compiled for the baseline width (see framespectra_impl.inc).
#define SPECTRA_NS baseline
#define SPECTRA_LANES 2
#include "matcher/framespectra_impl.inc"

namespace matcher::detail {
void CorrelateBaseline(const double* x, const double* steps, double* power) { baseline::Correlate(x, steps, power); }
}  // namespace matcher::detail
