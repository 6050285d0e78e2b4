// The search's block test compiled for the avx2 width (see search_kernel.inc).
#define SEARCH_NS avx2
#define SEARCH_LANES 16
#include "matcher/search_kernel.inc"

namespace matcher::detail {
void ScanBlockAvx2(const BlockScan& scan, const Block& block) { avx2::ScanBlock(scan, block); }
}  // namespace matcher::detail
