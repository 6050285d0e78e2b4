#include "tonetable/buildrun.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "cpu/workerpool.h"

#include "shell/wholefile.h"
#include "tonetable/tonespectra.h"

namespace tonetable {

std::uint16_t* g_toneTable = nullptr;

std::uint16_t* ToneTable() {
  // Kept until the process ends, like the array it stands for.
  if (g_toneTable == nullptr) {
    g_toneTable = static_cast<std::uint16_t*>(std::calloc(kTableElements, sizeof(std::uint16_t)));
  }
  return g_toneTable;
}

namespace {

constexpr const char* kNotWavText = "wavファイルを指定して下さい";

// A batch keeps each thread on some 256 tones (about 10 ms): long against
// waking a thread on a busy machine, short against the 100 ms of a tick.
constexpr int kTonesPerThread = 256;

// Tone h's 16 entries of g_toneTable from the recording (of `length` bytes).
// Safe on several threads at once for different tones.
void ComputeTone(const std::uint8_t* recording, std::int32_t length, int h) {
  // The samples of the last tone may run past a recording that ends right
  // after the used ones; those beyond its end are never read, so copy only
  // what lies in the file.
  std::int16_t samples[kSamplesPerTone];
  const std::int64_t available = std::int64_t{length} - ToneOffset(h);
  if (available >= kToneBytes) {
    CopyToneSamples(recording, h, samples);
  } else {
    std::memset(samples, 0, sizeof samples);
    std::memcpy(samples, recording + ToneOffset(h), static_cast<std::size_t>(available));
  }
  ComputeToneSpectra(samples, g_toneTable + std::int64_t{h} * kVariantCount * kBinCount);
}
}  // namespace

double SecondsLeftAfterTone(int tone, double micros) {
  return (static_cast<double>(kToneCount - tone) * micros + 999999.0) / 1000000.0;
}

std::int64_t TicksToMicroseconds(std::int64_t ticks, std::int64_t frequency) {
  // ticks = q * frequency + r, so ticks * 10^6 / frequency =
  // q * 10^6 + r * 10^6 / frequency exactly, in truncating division, for
  // both signs; r * 10^6 stays in range for any frequency below 9.2e12.
  const std::int64_t q = ticks / frequency;
  const std::int64_t r = ticks % frequency;
  return q * 1000000 + r * 1000000 / frequency;
}

namespace {

shell::RunOutcome Build(platform::Platform& ui, const std::string& pathField,
                        const BuildOptions& options) {
  using shell::RunOutcome;
  const shell::RunFlavour& flavour = shell::kBuilderFlavour;

  if (shell::g_busy != 0) return RunOutcome::kIgnored;

  std::int64_t frequency = 0;
  if (!ui.CounterFrequency(&frequency) || frequency <= 0) {
    ui.ShowMessage(shell::kNoCounterText, platform::Icon::kWarning);
    return RunOutcome::kRefused;
  }

  const std::string path = shell::TrimTrailingWhiteSpace(pathField);
  if (!shell::HasWavExtension(path)) {
    ui.ShowMessage(kNotWavText, platform::Icon::kWarning);
    return RunOutcome::kRefused;
  }

  // Writing the table over the recording would destroy it: refused before
  // anything is read.
  if (shell::OutputIsAnInput(options.outputPath, {path})) {
    ui.ShowMessage(options.outputPath + shell::kOutputIsInputText, platform::Icon::kWarning);
    return RunOutcome::kRefused;
  }

  // The builder's not-found message does not name the file.
  shell::SetNotFoundStyle(shell::NotFoundStyle::kPlain);

  // Only the tones are read: bytes past the last one are ignored, so a
  // longer file costs no more memory than a complete recording.
  std::int32_t length = 0;
  shell::HeldFile file;
  if (auto m = file.Open(path, 0, &length); !m.empty()) {
    // A stop that ended a wait for a held recording ends the run as stopped.
    if (shell::EndIfStoppedFromOutside(ui)) return RunOutcome::kCancelled;
    shell::EndRun(ui, flavour, std::move(m));
    return RunOutcome::kFailed;
  }
  // The loop reads up to the last used sample of tone 16383.
  if (length < kRecordingMinBytes) {
    shell::EndRun(ui, flavour, kRecordingTooShortText);
    return RunOutcome::kFailed;
  }
  length = static_cast<std::int32_t>(std::min<std::int64_t>(length, kRecordingBytes));
  auto* recording = static_cast<std::uint8_t*>(shell::AllocTracked(length));
  if (recording == nullptr) {
    shell::EndRun(ui, flavour, shell::kNoMemoryMessage);
    return RunOutcome::kFailed;
  }
  if (auto m = file.ReadAt(0, recording, length); !m.empty()) {
    shell::EndRun(ui, flavour, std::move(m));
    return RunOutcome::kFailed;
  }
  file.Close();  // held only while read, as a whole load holds it

  if (ToneTable() == nullptr) {
    shell::EndRun(ui, flavour, shell::kNoMemoryMessage);
    return RunOutcome::kFailed;
  }

  if (shell::EndIfStoppedFromOutside(ui)) return RunOutcome::kCancelled;

  cpu::WorkerPool pool(cpu::ThreadsOrUsable(options.threads));  // 1: no thread is started

  std::int32_t lastTick = 0;
  shell::BeginRun(ui, flavour, &lastTick);
  if (pool.Size() == 1) {
    // Tone by tone, each timed alone.
    for (int h = 0; h < kToneCount; ++h) {
      const std::int64_t start = ui.CounterValue();
      ComputeTone(recording, length, h);
      const std::int64_t end = ui.CounterValue();
      const auto micros = static_cast<double>(TicksToMicroseconds(end - start, frequency));
      if (shell::ProgressTick(ui, &lastTick, SecondsLeftAfterTone(h, micros))) {
        return RunOutcome::kCancelled;
      }
    }
  } else {
    // A batch of tones at a time over the pool, this thread included; then
    // each tone's tick here, in order, timed by its share of the batch. The
    // other threads are idle between batches, so a stop is taken with none
    // of them running, and nothing is written.
    const int batch = kTonesPerThread * pool.Size();
    for (int first = 0; first < kToneCount; first += batch) {
      const int count = std::min(batch, kToneCount - first);
      const std::int64_t start = ui.CounterValue();
      cpu::ForEach(&pool, count, 1, [&](std::int64_t from, std::int64_t to) {
        for (std::int64_t i = from; i < to; ++i) ComputeTone(recording, length, first + static_cast<int>(i));
      });
      const std::int64_t end = ui.CounterValue();
      const auto micros = static_cast<double>(TicksToMicroseconds(end - start, frequency) / count);
      for (int h = first; h < first + count; ++h) {
        if (shell::ProgressTick(ui, &lastTick, SecondsLeftAfterTone(h, micros))) {
          return RunOutcome::kCancelled;
        }
      }
    }
  }

  if (shell::EndIfStoppedFromOutside(ui)) return RunOutcome::kCancelled;
  std::string message;
  const std::int32_t saved = shell::SaveWholeFile(
      g_toneTable, static_cast<std::int32_t>(kTableBytes), options.outputPath);
  if (saved == shell::kSaveStopped && shell::EndIfStoppedFromOutside(ui)) {
    return RunOutcome::kCancelled;
  }
  if (saved != 0) message = shell::kWriteFailedText;
  const bool written = message.empty();
  shell::EndRun(ui, flavour, std::move(message));
  return written ? RunOutcome::kCompleted : RunOutcome::kFailed;
}

}  // namespace

shell::RunOutcome OnBuild(platform::Platform& ui, const std::string& pathField,
                          const BuildOptions& options) {
  return shell::EndRunOnMemoryShortage(ui, shell::kBuilderFlavour, [&] { return Build(ui, pathField, options); });
}

}  // namespace tonetable
