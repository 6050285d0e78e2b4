#include "ym2413/playback.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "resample/resample.h"
#include "ym2413/ym2413.h"

namespace ym2413 {
namespace {
// Chip samples rendered and converted at a time.
constexpr std::size_t kPiece = 8192;
// Pieces the chip may run ahead of the converter.
constexpr std::size_t kPiecesAhead = 4;

// The chip sample for output sample t: where a write given then lands, and
// where the performance's end falls.
std::uint64_t ChipSampleAt(std::uint64_t t, double chipRate, double outputRate) {
  return static_cast<std::uint64_t>(std::llround(static_cast<double>(t) * chipRate / outputRate));
}

// The converter on a thread of its own, a few pieces behind the chip: the
// conversion costs a good share of the emulation's time, and the two
// halves of a rendering depend on each other only through the pieces. They
// reach the converter in the same order and sizes as they would on one
// thread, so the samples are the same. The sink is called on the converter's
// thread, one piece after another; what it throws comes back from Finish()
// or the next Push().
class PieceConverter {
 public:
  PieceConverter(double chipRate, double outputRate, std::uint64_t samples,
                 const std::function<void(std::span<const float>)>& sink)
      : resampler_(chipRate, outputRate), samples_(samples), sink_(sink) {
    resampler_.start();
    thread_ = std::thread([this] { Run(); });
  }
  ~PieceConverter() {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      abandon_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
  }

  // Hands a piece on (empty the vector); `last` ends the conversion.
  void Push(std::vector<float>& piece, bool last) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return queue_.size() < kPiecesAhead || error_; });
    if (error_) std::rethrow_exception(error_);
    queue_.push_back({std::move(piece), last});
    piece = {};
    piece.reserve(kPiece);
    changed_.notify_all();
  }

  // Waits for the last piece; returns the output samples handed to the sink.
  std::uint64_t Finish() {
    thread_.join();
    if (error_) std::rethrow_exception(error_);
    return delivered_;
  }

 private:
  struct Piece {
    std::vector<float> samples;
    bool last = false;
  };

  void Run() {
    std::vector<float> converted;
    try {
      for (;;) {
        Piece piece;
        {
          std::unique_lock<std::mutex> lock(mutex_);
          changed_.wait(lock, [&] { return !queue_.empty() || abandon_; });
          if (queue_.empty()) return;  // abandoned
          piece = std::move(queue_.front());
          queue_.pop_front();
        }
        changed_.notify_all();
        converted.clear();
        resampler_.convert(piece.samples.data(), piece.samples.size(), piece.last, &converted);
        const std::size_t n = static_cast<std::size_t>(
            std::min<std::uint64_t>(converted.size(), samples_ - delivered_));
        if (n > 0) sink_(std::span<const float>(converted.data(), n));
        delivered_ += n;
        if (piece.last) return;
      }
    } catch (...) {
      {
        const std::lock_guard<std::mutex> lock(mutex_);
        error_ = std::current_exception();
      }
      changed_.notify_all();
    }
  }

  resample::Resampler resampler_;
  const std::uint64_t samples_;
  const std::function<void(std::span<const float>)>& sink_;
  std::uint64_t delivered_ = 0;  // the converter thread's until Finish()
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Piece> queue_;
  bool abandon_ = false;
  std::exception_ptr error_;
  std::thread thread_;
};

}  // namespace

void PlayWrites(const std::function<bool(TimedWrite*)>& nextWrite, std::uint64_t samples,
                double masterClockHz, double outputRate, std::uint64_t chipSamples,
                const std::function<void(std::span<const std::int16_t>)>& sink) {
  Chip chip(masterClockHz);
  const double chipRate = chip.sampleRate();
  std::uint64_t rendered = 0;  // chip samples generated
  std::vector<std::int16_t> block;
  // Generates the chip's output up to chip sample `end`.
  auto renderTo = [&](std::uint64_t end) {
    while (rendered < end) {
      const std::size_t n =
          static_cast<std::size_t>(std::min<std::uint64_t>(end - rendered, kPiece));
      block.resize(n);
      chip.generate(block.data(), n);
      sink(std::span<const std::int16_t>(block.data(), n));
      rendered += n;
    }
  };
  std::uint64_t previous = 0;
  std::uint64_t busyUntil = 0;  // master clock at which the chip takes the next write
  TimedWrite w;
  while (rendered < chipSamples && nextWrite(&w)) {
    if (w.sample < previous) throw std::runtime_error("register writes out of time order");
    previous = w.sample;
    if (w.sample > samples) break;
    const std::uint64_t at =
        std::max(ChipSampleAt(w.sample, chipRate, outputRate) * kCyclesPerSample, busyUntil);
    busyUntil = at + kWriteCycles;
    const std::uint64_t reaches = ReachesAt(w.write, at) / kCyclesPerSample;
    if (reaches >= chipSamples) break;  // lands after the end: never heard
    renderTo(reaches);
    chip.write(w.write.address, w.write.data);
  }
  renderTo(chipSamples);
}

void StreamWrites(const std::function<bool(TimedWrite*)>& nextWrite, std::uint64_t samples,
                  double masterClockHz, double outputRate,
                  const std::function<void(std::span<const float>)>& sink) {
  const double chipRate = Chip(masterClockHz).sampleRate();
  // The chip runs a little past the end so the converter's last outputs see
  // the chip's sound rather than an edge.
  const std::uint64_t chipSamples = ChipSampleAt(samples, chipRate, outputRate) + 64;
  std::vector<float> native;
  native.reserve(kPiece);
  PieceConverter converter(chipRate, outputRate, samples, sink);
  PlayWrites(nextWrite, samples, masterClockHz, outputRate, chipSamples,
             [&](std::span<const std::int16_t> piece) {
               for (std::int16_t s : piece) {
                 native.push_back(static_cast<float>(s * kOutputPerUnit));
                 if (native.size() == kPiece) converter.Push(native, false);
               }
             });
  converter.Push(native, true);
  std::uint64_t delivered = converter.Finish();  // output samples handed to sink
  // The converter's output falls a few samples short of the length at most;
  // silence makes it up.
  const std::vector<float> silence(4096, 0.0f);
  while (delivered < samples) {
    const std::size_t n =
        static_cast<std::size_t>(std::min<std::uint64_t>(silence.size(), samples - delivered));
    sink(std::span<const float>(silence.data(), n));
    delivered += n;
  }
}

std::vector<float> RenderWrites(std::span<const TimedWrite> writes, std::uint64_t samples,
                                double masterClockHz, double outputRate) {
  std::vector<float> out;
  out.reserve(samples);
  std::size_t next = 0;
  StreamWrites(
      [&](TimedWrite* w) {
        if (next == writes.size()) return false;
        *w = writes[next++];
        return true;
      },
      samples, masterClockHz, outputRate,
      [&](std::span<const float> piece) { out.insert(out.end(), piece.begin(), piece.end()); });
  return out;
}

}  // namespace ym2413
