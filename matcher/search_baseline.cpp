// The search's block test compiled for the baseline width (see search_kernel.inc).
#define SEARCH_NS baseline
#define SEARCH_LANES 8
#include "matcher/search_kernel.inc"

namespace matcher::detail {
void ScanBlockBaseline(const BlockScan& scan, const Block& block) { baseline::ScanBlock(scan, block); }
}  // namespace matcher::detail
