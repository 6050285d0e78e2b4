#include "formats/registerschedule.h"

#include <algorithm>

namespace formats {

void AddWrites(FrameWrites& frame, int offset, const std::vector<ym2413::RegisterWrite>& writes) {
  if (writes.empty()) return;
  auto at = std::find_if(frame.begin(), frame.end(),
                         [offset](const TimedWrites& t) { return t.offset >= offset; });
  if (at != frame.end() && at->offset == offset) {
    at->writes.insert(at->writes.end(), writes.begin(), writes.end());
  } else {
    frame.insert(at, TimedWrites{offset, writes});
  }
}

}  // namespace formats
