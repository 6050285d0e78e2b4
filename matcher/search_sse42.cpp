// The search's block test compiled for the SSE4.2 width (see search_kernel.inc).
#define SEARCH_NS sse42
#define SEARCH_LANES 8
#include "matcher/search_kernel.inc"

namespace matcher::detail {
void ScanBlockSse42(const BlockScan& scan, std::int32_t b) { sse42::ScanBlock(scan, b); }
void ScoreEntrySse42(const BlockScan& scan, std::int32_t offset, int ga, int gb) {
  sse42::ScoreEntry(scan, offset, ga, gb);
}
}  // namespace matcher::detail
