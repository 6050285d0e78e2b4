// The search's block test compiled for the avx512 width (see search_kernel.inc).
#define SEARCH_NS avx512
#define SEARCH_LANES 32
#include "matcher/search_kernel.inc"

namespace matcher::detail {
void ScanBlockAvx512(const BlockScan& scan, std::int32_t b) { avx512::ScanBlock(scan, b); }
void ScoreEntryAvx512(const BlockScan& scan, std::int32_t offset, int ga, int gb) {
  avx512::ScoreEntry(scan, offset, ga, gb);
}
}  // namespace matcher::detail
