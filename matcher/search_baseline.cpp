// The search's block test compiled for the baseline width (see search_kernel.inc).
#define SEARCH_NS baseline
#define SEARCH_LANES 8
#include "matcher/search_kernel.inc"

namespace matcher::detail {
void ScanBlockBaseline(const BlockScan& scan, std::int32_t b) { baseline::ScanBlock(scan, b); }
void ScoreEntryBaseline(const BlockScan& scan, std::int32_t offset, int ga, int gb) {
  baseline::ScoreEntry(scan, offset, ga, gb);
}
}  // namespace matcher::detail
