#include "matcher/convertrun.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>

#include "cpu/workerpool.h"
#include "matcher/framespectra.h"
#include "matcher/prepare.h"
#include "matcher/search.h"
#include "matcher/wavcheck.h"
#include "shell/wholefile.h"

namespace matcher {

std::vector<ResultRecord> g_results;
std::int32_t g_oddFlag[tonetable::kEntryCount];
std::int32_t g_entryTotal[tonetable::kEntryCount];

namespace {

constexpr std::int32_t kTrackZeroTail = 4096;
constexpr std::int32_t kWavZeroTail = 4096;  // as the whole load had: a bound the length must fit with

// The prepared table: 64 compact values per entry.
constexpr std::int32_t kCompactTableBytes = tonetable::kEntryCount * kCompactValues * 2;

constexpr const char* kNotWavText = "WAVEファイルを指定して下さい";

// The searcher of the table prepared last, kept for the process: a run
// whose prepared table is exactly the same (several files in one process)
// reuses it, and with it the index, which costs a short file's run more
// than its frames do. Only one is kept, so memory does not grow with the
// number of files or tables.
std::unique_ptr<Searcher> g_keptSearcher;

// reusable: every entry of the prepared table matched the kept searcher's.
// Null when stopRequested ended the build: nothing is kept then, so no
// later file can take a half-built index for its table's.
const Searcher* SearcherFor(const std::uint16_t* entries, bool reusable, int threads,
                            const BuildStopQuery& stopRequested) {
  if (g_keptSearcher != nullptr && reusable) {
    g_keptSearcher->UseThreads(threads);
    return g_keptSearcher.get();
  }
  g_keptSearcher.reset();  // the old index goes before the new one is built
  g_keptSearcher = std::make_unique<Searcher>(entries, g_oddFlag, g_entryTotal, tonetable::kEntryCount,
                                              cpu::Isa::kAuto, threads, stopRequested);
  if (g_keptSearcher->BuildStopped()) g_keptSearcher.reset();
  return g_keptSearcher.get();
}
}  // namespace

namespace {

shell::RunOutcome Convert(platform::Platform& ui, const std::string& pathField,
                          const ConvertOptions& options) {
  using shell::RunOutcome;
  const shell::RunFlavour& flavour = shell::kConverterFlavour;

  if (shell::g_busy != 0) return RunOutcome::kIgnored;

  std::int64_t frequency = 0;
  if (!ui.CounterFrequency(&frequency)) {
    ui.ShowMessage(shell::kNoCounterText, platform::Icon::kWarning);
    return RunOutcome::kRefused;
  }

  const std::string wavPath = shell::TrimTrailingWhiteSpace(pathField);
  if (!shell::HasWavExtension(wavPath)) {
    ui.ShowMessage(kNotWavText, platform::Icon::kWarning);
    return RunOutcome::kRefused;
  }
  const std::string base = wavPath.substr(0, wavPath.size() - 4);
  const std::string resultPath = base + ".bin";
  // Writing the result over an input would destroy it (a --table named
  // X.bin beside X.wav, or a link): refused before anything is read.
  if (shell::OutputIsAnInput(resultPath, {options.tablePath, base + ".dat", wavPath})) {
    ui.ShowMessage(resultPath + shell::kOutputIsInputText, platform::Icon::kWarning);
    return RunOutcome::kRefused;
  }

  // The converter names the missing file in its not-found message.
  shell::SetNotFoundStyle(shell::NotFoundStyle::kPathPrefixed);

  auto fail = [&](std::string message) {
    // A stop that came meanwhile (one that ended a wait for a held file, say)
    // ends the run as stopped.
    if (shell::EndIfStoppedFromOutside(ui)) return RunOutcome::kCancelled;
    shell::EndRun(ui, flavour, std::move(message));
    return RunOutcome::kFailed;
  };

  std::int32_t tableLength = 0;
  std::int32_t trackLength = 0;
  std::int32_t wavLength = 0;
  // The pitch track and the WAV are held open and read a run of frames at
  // a time, so that memory does not grow with the input's length; the
  // checks read only the WAV's header.
  shell::HeldFile track;
  shell::HeldFile wav;

  // The table is prepared as it is read, a piece at a time, so that its raw
  // bytes never lie in memory whole: only the compact table does, and not
  // even that while the table equals, so far, the one whose searcher the
  // process keeps (several files in one run). Such a table is prepared aside
  // and compared while at hand; should it differ, the entries before it are
  // the kept ones.
  static_assert(shell::kLoadPiece % tonetable::kEntryBytes == 0, "pieces of whole entries");
  const Searcher* kept = g_keptSearcher != nullptr && g_keptSearcher->EntryCount() == tonetable::kEntryCount
                             ? g_keptSearcher.get()
                             : nullptr;
  bool reusable = kept != nullptr;
  std::vector<std::uint16_t> aside;
  std::uint16_t* entries = nullptr;  // the compact table, once needed
  bool noMemory = false;
  // A piece's entries do not depend on one another: they are prepared on
  // every thread of the run while the next piece waits to be read.
  std::optional<cpu::WorkerPool> preparers(std::in_place, cpu::ThreadsOrUsable(options.threads));
  const auto prepare = [&](const std::uint16_t* raw, std::size_t n, std::uint16_t* out, std::int32_t* odd,
                           std::int32_t* total) {
    cpu::ForEach(&*preparers, static_cast<std::int64_t>(n), 512, [&](std::int64_t a, std::int64_t b) {
      const auto i = static_cast<std::size_t>(a);
      PrepareToneEntries(raw + i * tonetable::kBinCount, static_cast<std::size_t>(b - a), out + i * kCompactValues,
                         odd + i, total + i);
    });
  };
  const auto prepareAsRead = [&](const std::uint8_t* piece, std::int32_t offset, std::int32_t count,
                                 std::int32_t length) {
    if (length != tonetable::kTableBytes || noMemory) return;  // refused below
    const std::size_t first = static_cast<std::size_t>(offset) / tonetable::kEntryBytes;
    const std::size_t n = static_cast<std::size_t>(count) / tonetable::kEntryBytes;
    const auto* raw = reinterpret_cast<const std::uint16_t*>(piece);
    std::int32_t* odd = g_oddFlag + first;
    std::int32_t* total = g_entryTotal + first;
    if (reusable) {
      aside.resize(n * kCompactValues);
      prepare(raw, n, aside.data(), odd, total);
      reusable = kept->EntriesMatch(first, first + n, aside.data(), odd, total);
      if (reusable) return;
    }
    if (entries == nullptr) {
      entries = static_cast<std::uint16_t*>(shell::AllocTracked(kCompactTableBytes));
      if (entries == nullptr) {
        noMemory = true;
        return;
      }
      // The entries before this piece matched the kept ones.
      if (kept != nullptr) std::memcpy(entries, kept->PreparedValues(), first * kCompactValues * 2);
    }
    if (!aside.empty()) {  // this piece, prepared aside
      std::memcpy(entries + first * kCompactValues, aside.data(), n * kCompactValues * 2);
      aside = {};
    } else {
      prepare(raw, n, entries + first * kCompactValues, odd, total);
    }
  };
  if (auto m = shell::ReadFileInPieces(options.tablePath, &tableLength, prepareAsRead); !m.empty()) {
    return fail(std::move(m));
  }
  preparers.reset();  // the searcher has threads of its own
  if (auto m = track.Open(base + ".dat", kTrackZeroTail, &trackLength); !m.empty()) return fail(std::move(m));
  if (auto m = wav.Open(wavPath, kWavZeroTail, &wavLength); !m.empty()) return fail(std::move(m));
  std::vector<std::uint8_t> head(kWavHeadBytes + kWavZeroTail);
  if (auto m = wav.ReadAt(0, head.data(), static_cast<std::int64_t>(head.size())); !m.empty()) {
    return fail(std::move(m));
  }
  if (shell::EndIfStoppedFromOutside(ui)) return RunOutcome::kCancelled;
  WavData data;
  if (auto m = ValidateWav(head.data(), wavLength, &data); !m.empty()) return fail(std::move(m));

  // The search reads the whole table: anything but its exact size is refused.
  if (tableLength != tonetable::kTableBytes) return fail(options.tablePath + kTableSizeText);

  const std::int64_t sampleCount = std::int64_t{data.dataBytes} / data.blockSize;
  const std::int64_t frameSamples = sampleCount / kFrameSamples * kFrameSamples;
  const std::int64_t frameCount = frameSamples / kFrameSamples;

  if (noMemory) return fail(shell::kNoMemoryMessage);
  // The index takes longer than the table's read on a big table: a stop
  // from outside is taken inside its build too, not only after it.
  const Searcher* built =
      SearcherFor(entries, reusable, options.threads, [&ui] { return ui.ExternalStopPending(); });
  if (built == nullptr) {
    if (shell::EndIfStoppedFromOutside(ui)) return RunOutcome::kCancelled;
    built = SearcherFor(entries, false, options.threads, {});  // a request that went away stops nothing
  }
  const Searcher& searcher = *built;
  // With every entry flagged odd the search has nothing to try.
  if (!searcher.HasCandidates()) return fail(options.tablePath + kTableUnusableText);
  if (shell::EndIfStoppedFromOutside(ui)) return RunOutcome::kCancelled;
  const FrameAnalyzer analyzer;

  const std::array<std::int32_t, kGainSteps>& gains = GainLadder();

  std::int32_t lastTick = 0;
  shell::BeginRun(ui, flavour, &lastTick);
  // Frames are read, analysed and searched a run at a time, shared out
  // among the searcher's threads, this one included; each frame's record
  // and progress tick then follow here in order, as if it had been searched
  // alone, so a stop is taken between runs, with every other thread idle.
  // The run's records go to the result's temporary file, which takes the
  // result's name only once every frame is done.
  const auto kRun = static_cast<std::int64_t>(searcher.FramesPerCall());
  constexpr std::int64_t kFrameBytes = 2 * kFrameSamples;
  std::vector<Match> matches(static_cast<std::size_t>(kRun));
  std::vector<std::uint8_t> samples(static_cast<std::size_t>(std::min(kRun, frameCount) * kFrameBytes));
  std::vector<std::uint8_t> pitches(static_cast<std::size_t>(std::min(kRun, frameCount) * kPitchRecordBytes));
  g_results.assign(static_cast<std::size_t>(std::min(kRun, frameCount)), ResultRecord{});
  shell::StreamedSave result(resultPath);
  for (std::int64_t first = 0; first < frameCount; first += kRun) {
    const std::int64_t count = std::min(kRun, frameCount - first);
    if (auto m = wav.ReadAt(data.firstSample + first * kFrameBytes, samples.data(), count * kFrameBytes);
        !m.empty()) {
      return fail(std::move(m));
    }
    // Records past the track's end read as pitch 0, as from a whole load.
    const std::int64_t trackAt = first * kPitchRecordBytes;
    if (auto m = track.ReadAt(trackAt, pitches.data(), count * kPitchRecordBytes); !m.empty()) {
      return fail(std::move(m));
    }
    const auto trackBytes = static_cast<std::size_t>(
        std::clamp<std::int64_t>(std::int64_t{trackLength} - trackAt, 0, count * kPitchRecordBytes));
    searcher.FindBestMatches(
        static_cast<std::size_t>(count),
        [&](std::size_t i) {
          const std::uint16_t pitch = PitchOfFrame(pitches.data(), trackBytes, static_cast<std::int64_t>(i));
          return analyzer.Analyze(samples.data() + i * kFrameBytes, pitch);
        },
        matches.data());
    for (std::int64_t n = first; n < first + count; ++n) {
      const Match& match = matches[static_cast<std::size_t>(n - first)];
      g_results[static_cast<std::size_t>(n - first)] = ResultRecord{
          tonetable::ToneOfEntry(match.entry), match.pitch, gains[match.gainIndex],
          tonetable::VariantOfEntry(match.entry)};
      const double progress = static_cast<double>(n * kFrameSamples) /
                              static_cast<double>(frameSamples + kFrameSamples) * 100.0;
      if (shell::ProgressTick(ui, &lastTick, progress)) return RunOutcome::kCancelled;
    }
    if (result.Append(g_results.data(), static_cast<std::size_t>(count) * sizeof(ResultRecord)) != 0) {
      return fail(shell::kWriteFailedText);
    }
  }

  if (shell::EndIfStoppedFromOutside(ui)) return RunOutcome::kCancelled;
  const std::int32_t saved = result.Commit();
  if (saved == shell::kSaveStopped && shell::EndIfStoppedFromOutside(ui)) {
    return RunOutcome::kCancelled;
  }
  if (saved != 0) return fail(shell::kWriteFailedText);
  shell::EndRun(ui, flavour, "");
  return RunOutcome::kCompleted;
}

}  // namespace

shell::RunOutcome OnConvert(platform::Platform& ui, const std::string& pathField,
                            const ConvertOptions& options) {
  return shell::EndRunOnMemoryShortage(ui, shell::kConverterFlavour,
                                       [&] { return Convert(ui, pathField, options); });
}

}  // namespace matcher
