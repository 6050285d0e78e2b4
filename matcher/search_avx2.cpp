// The search's block test compiled for the avx2 width (see search_kernel.inc).
#define SEARCH_NS avx2
#define SEARCH_LANES 16
#include "matcher/search_kernel.inc"

namespace matcher::detail {
void ScanBlockAvx2(const BlockScan& scan, std::int32_t b) { avx2::ScanBlock(scan, b); }
void ScoreEntryAvx2(const BlockScan& scan, std::int32_t offset, int ga, int gb) {
  avx2::ScoreEntry(scan, offset, ga, gb);
}
}  // namespace matcher::detail
