/*
 * Renders the result as it would sound with a single tone, its most used one, on every frame. The
 * choices are first flattened onto that tone and turned into a chip program, which is then either
 * rendered whole or streamed from a thread of its own. The whole rendering comes back already
 * brought to level. The streamed one does not: its samples stay in the renderer's unit, and
 * ChipToneScale, called with the same result and frame count, gives the factor the whole rendering
 * would have used.
 */
#include "voice/quality/chiptone.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "formats/pitchtrack.h"
#include "voice/chip/previewrender.h"
#include "voice/chip/recordinglevel.h"
#include "voice/chip/resultprogram.h"

namespace voice {

// Only frames with both gain and pitch count. On a tie the lowest tone number wins, because the
// map is ordered and max_element keeps the first maximum: tones 3 and 5 with 10 frames each give
// 3.
int MostUsedTone(std::span<const formats::FrameChoice> frames) {
  std::map<int, int> uses;
  for (const formats::FrameChoice& f : frames) {
    if (f.gain > 0 && f.pitch > 0) ++uses[f.tone];
  }
  if (uses.empty()) return 0;
  return std::max_element(uses.begin(), uses.end(),
                          [](auto a, auto b) { return a.second < b.second; })
      ->first;
}

namespace {

// The result's first `frames` frames, every one on the most used tone.
std::vector<formats::FrameChoice> OneToneChoices(std::span<const formats::FrameChoice> result,
                                                 std::size_t frames, int* tone) {
  std::vector<formats::FrameChoice> choices(result.begin(),
                                            result.begin() + static_cast<std::ptrdiff_t>(
                                                                 std::min(frames, result.size())));
  *tone = MostUsedTone(choices);
  // Pitch and gain are left as they were, so the frames differ from the result's only in tone and
  // variant.
  for (formats::FrameChoice& f : choices) {
    f.tone = *tone;
    f.variant = 0;
  }
  return choices;
}

ym2413::WriteSequence OneToneProgram(std::span<const formats::FrameChoice> choices,
                                     const tonerecording::ToneSet& toneSet) {
  return ProgramForResult(choices, WriteTiming::kPeriodStarts, {}, toneSet);
}

// A rendering on a thread of its own, handed to a reader a piece at a time.
class ThreadedRendering {
 public:
  explicit ThreadedRendering(ym2413::WriteSequence program) : program_(std::move(program)) {
    try {
      thread_ = std::thread([this] { Run(); });
    } catch (const std::system_error&) {
      // Without a thread to spare (no memory for its stack) it is rendered
      // here, whole.
      unbounded_ = true;
      // No reader exists until the constructor returns, so with the limit of kAhead pieces still
      // in force this call would wait for ever once the queue was full.
      Run();
    }
  }
  // Run may be waiting for room in the queue; the flag and the wake-up make it give up at its next
  // piece, and the join keeps the members alive until it has stopped using them.
  ~ThreadedRendering() {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      cancelled_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
  }
  ThreadedRendering(const ThreadedRendering&) = delete;
  ThreadedRendering& operator=(const ThreadedRendering&) = delete;

  // Appends one piece to `out` without clearing it, waiting until there is one. Pieces queued
  // before a failure are handed out first, then the exception is rethrown; false means the end,
  // and further calls return the same.
  bool Read(std::vector<float>* out) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return !pieces_.empty() || done_; });
    if (pieces_.empty()) {
      if (error_) std::rethrow_exception(error_);
      return false;
    }
    out->insert(out->end(), pieces_.front().begin(), pieces_.front().end());
    pieces_.pop_front();
    changed_.notify_all();
    return true;
  }

 private:
  // Thrown from the callback to leave StreamAsPlayed early; Run catches it apart from real errors,
  // so it never reaches error_.
  struct Cancelled {};
  static constexpr std::size_t kAhead = 16;

  void Run() {
    try {
      StreamAsPlayed(program_, [&](std::span<const float> sound) {
        // RenderPreview's unit: one chip unit is 1/32768.
        std::vector<float> piece(sound.size());
        for (std::size_t i = 0; i < sound.size(); ++i) {
          piece[i] = static_cast<float>(sound[i] * (510.0 / 32768.0));
        }
        // Taken only after the piece is converted, so the reader is not held up by that work.
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return unbounded_ || pieces_.size() < kAhead || cancelled_; });
        if (cancelled_) throw Cancelled{};
        pieces_.push_back(std::move(piece));
        changed_.notify_all();
      });
    } catch (const Cancelled&) {
    } catch (...) {
      const std::lock_guard<std::mutex> lock(mutex_);
      error_ = std::current_exception();
    }
    {
      // Reached after completion, cancellation and failure alike, and after error_ is set;
      // otherwise Read could wait for ever or take a failure for the end.
      const std::lock_guard<std::mutex> lock(mutex_);
      done_ = true;
    }
    changed_.notify_all();
  }

  const ym2413::WriteSequence program_;
  // Guards the queue, done_, cancelled_ and error_. unbounded_ changes only when no thread was
  // started.
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::vector<float>> pieces_;
  bool done_ = false, cancelled_ = false, unbounded_ = false;
  std::exception_ptr error_;
  std::thread thread_;
};

}  // namespace

ChipToneBaseline RenderChipToneBaseline(std::span<const formats::FrameChoice> result,
                                        std::size_t frames, std::optional<double> recordingGain,
                                        std::span<const float> preview,
                                        const tonerecording::ToneSet& toneSet) {
  ChipToneBaseline baseline;
  const std::vector<formats::FrameChoice> choices = OneToneChoices(result, frames, &baseline.tone);
  baseline.samples = RenderPreview(OneToneProgram(choices, toneSet), formats::kSampleRate);
  double scale;
  if (recordingGain) {
    scale = ChipToneScale(result, frames, *recordingGain);
  } else {
    // Without the recording, bring it to the preview's overall level,
    // wherever the preview's level came from.
    double a = 0, b = 0;
    for (float v : baseline.samples) a += double{v} * v;
    // Preview sound beyond the requested frames is left out, as it would raise b alone.
    const std::size_t compared = std::min(preview.size(), frames * formats::kFrameSamples);
    for (float v : preview.first(compared)) b += double{v} * v;
    // Energy goes with the square of amplitude, hence the root: a = 4 and b = 1 give 0.5. A silent
    // baseline keeps 1.0, avoiding a division by zero.
    scale = a > 0 ? std::sqrt(b / a) : 1.0;
  }
  for (float& v : baseline.samples) v = static_cast<float>(v * scale);
  return baseline;
}

SampleReader StreamChipToneBaseline(std::span<const formats::FrameChoice> result, std::size_t frames,
                                    const tonerecording::ToneSet& toneSet) {
  int tone = 0;
  auto rendering =
      std::make_shared<ThreadedRendering>(OneToneProgram(OneToneChoices(result, frames, &tone), toneSet));
  // Copies of the reader share one rendering, so a piece goes to just one of them, and the thread
  // is stopped when the last copy is gone.
  return [rendering](std::vector<float>* out) { return rendering->Read(out); };
}

double ChipToneScale(std::span<const formats::FrameChoice> result, std::size_t frames,
                     double recordingGain) {
  int tone = 0;
  const std::vector<formats::FrameChoice> choices = OneToneChoices(result, frames, &tone);
  // The reference gain is taken from the one-tone choices, not from the result as given, so that
  // it matches the program being rendered.
  return PreviewScale(recordingGain, SettingsForResult(choices).referenceGain);
}

}  // namespace voice
