// Part of a signal that is read a piece at a time: the samples held, where
// they start in the whole signal, and the signal's length once it is known,
// so that a frame analysis reads sample i of the whole signal (silence
// before its start and after its end) the same whether the signal is held
// whole or a stretch of it.
#pragma once

#include <cstdint>
#include <limits>
#include <span>
#include <vector>

namespace voice {

struct SignalView {
  std::span<const float> held;  // samples [first, first + held.size())
  std::int64_t first = 0;
  // The whole signal's length; the largest value while it is not known
  // (every sample asked for then lies within what is held).
  std::int64_t total = std::numeric_limits<std::int64_t>::max();

  static SignalView Whole(std::span<const float> samples) {
    return {samples, 0, static_cast<std::int64_t>(samples.size())};
  }
  // Sample i of the whole signal; 0 outside it. Within it, i must be held.
  float At(std::int64_t i) const {
    return i >= 0 && i < total ? held[static_cast<std::size_t>(i - first)] : 0.0f;
  }
  // Samples [from, from + count) of the whole signal, cut at its end.
  std::span<const float> Stretch(std::int64_t from, std::int64_t count) const {
    const std::int64_t end = from + count < total ? from + count : total;
    if (end <= from) return {};
    return held.subspan(static_cast<std::size_t>(from - first), static_cast<std::size_t>(end - from));
  }
};

// The samples of a signal that arrive a piece at a time and are forgotten
// once analysed: a SignalView over what is held.
class HeldSignal {
 public:
  void Append(std::span<const float> samples) { held_.insert(held_.end(), samples.begin(), samples.end()); }
  // Forgets the samples before `index` of the whole signal.
  void DropBefore(std::int64_t index) {
    if (index <= first_) return;
    const std::int64_t drop = index - first_ < static_cast<std::int64_t>(held_.size())
                                  ? index - first_
                                  : static_cast<std::int64_t>(held_.size());
    held_.erase(held_.begin(), held_.begin() + drop);
    first_ += drop;
  }
  // The signal ends after the samples appended so far.
  void End() { total_ = end(); }
  bool ended() const { return total_ != std::numeric_limits<std::int64_t>::max(); }
  // One past the last sample appended, in the whole signal.
  std::int64_t end() const { return first_ + static_cast<std::int64_t>(held_.size()); }
  SignalView View() const { return {held_, first_, total_}; }

 private:
  std::vector<float> held_;
  std::int64_t first_ = 0;
  std::int64_t total_ = std::numeric_limits<std::int64_t>::max();
};

}  // namespace voice
