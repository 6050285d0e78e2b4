// The search's block test compiled for the avx2 width (see search_kernel.inc).
#define SEARCH_NS avx2
#define SEARCH_LANES 16
#include "matcher/search_kernel.inc"

namespace matcher::detail {
void ScanBlockAvx2(const BlockScan& scan, std::int32_t b) { avx2::ScanBlock(scan, b); }
}  // namespace matcher::detail
