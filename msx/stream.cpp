#include "msx/stream.h"

#include <algorithm>
#include <cmath>
#include <deque>

namespace msx {

namespace {

constexpr double kVgmRate = 44100.0;

void PutEmptyFrames(std::vector<std::uint8_t>& out, std::size_t count) {
  while (count > 0) {
    const std::size_t run = std::min<std::size_t>(count, 128);
    out.push_back(static_cast<std::uint8_t>(0x80 + (run - 1)));
    count -= run;
  }
}

}  // namespace

std::size_t FrameOf(std::uint64_t sample, std::uint64_t firstSample) {
  const double seconds = static_cast<double>(sample - firstSample) / kVgmRate;
  return static_cast<std::size_t>(std::floor(seconds * kFrameRate + 0.5));
}

Stream EncodeStream(std::span<const ym2413::TimedWrite> writes, std::uint64_t endSample) {
  Stream stream;
  std::vector<std::uint8_t>& out = stream.bytes;
  std::size_t endFrame = 0;
  if (!writes.empty()) {
    const std::uint64_t first = writes.front().sample;
    std::deque<ym2413::TimedWrite> waiting;  // due, not yet placed
    std::size_t next = 0;                   // next write not yet due
    std::size_t emptyRun = 0;
    std::size_t frame = 0;
    while (next < writes.size() || !waiting.empty()) {
      while (next < writes.size() && FrameOf(writes[next].sample, first) <= frame) {
        waiting.push_back(writes[next++]);
      }
      if (waiting.empty()) {
        ++emptyRun;
      } else {
        PutEmptyFrames(out, emptyRun);
        emptyRun = 0;
        const std::size_t n = std::min<std::size_t>(waiting.size(), kMaxWritesPerFrame);
        out.push_back(static_cast<std::uint8_t>(n));
        for (std::size_t i = 0; i < n; ++i) {
          if (FrameOf(waiting.front().sample, first) < frame) ++stream.delayed;
          out.push_back(waiting.front().write.address);
          out.push_back(waiting.front().write.data);
          waiting.pop_front();
        }
        stream.writes += n;  // whatever is left waits for the next frame, ahead of its own
      }
      ++frame;
    }
    // The VGM's tail after its last write (a release dying away) plays too.
    endFrame = std::max(frame, endSample > first ? FrameOf(endSample, first) : 0);
    PutEmptyFrames(out, emptyRun + (endFrame - frame));
  }
  out.push_back(0x00);
  stream.frames = endFrame;
  return stream;
}

}  // namespace msx
