#include "matcher/convertrun.h"

#include <algorithm>
#include <memory>
#include <optional>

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
constexpr std::int32_t kWavZeroTail = 4096;

constexpr const char* kNotWavText = "WAVEファイルを指定して下さい";

// The searcher of the table prepared last, kept for the process: a run
// whose prepared table is exactly the same (several files in one process)
// reuses it, and with it the index, which costs a short file's run more
// than its frames do. Only one is kept, so memory does not grow with the
// number of files or tables.
std::unique_ptr<Searcher> g_keptSearcher;

const Searcher& SearcherFor(const std::uint16_t* entries) {
  if (g_keptSearcher != nullptr &&
      g_keptSearcher->Matches(entries, g_oddFlag, g_entryTotal, tonetable::kEntryCount)) {
    return *g_keptSearcher;
  }
  g_keptSearcher.reset();  // the old index goes before the new one is built
  g_keptSearcher = std::make_unique<Searcher>(entries, g_oddFlag, g_entryTotal, tonetable::kEntryCount);
  return *g_keptSearcher;
}
}  // namespace

shell::RunOutcome OnConvert(platform::Platform& ui, const std::string& pathField,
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
    shell::EndRun(ui, flavour, std::move(message));
    return RunOutcome::kFailed;
  };

  std::uint8_t* table = nullptr;
  std::uint8_t* track = nullptr;
  std::uint8_t* wav = nullptr;
  std::int32_t tableLength = 0;
  std::int32_t trackLength = 0;
  std::int32_t wavLength = 0;

  if (auto m = shell::LoadWholeFile(options.tablePath, 0, &table, &tableLength); !m.empty()) {
    return fail(std::move(m));
  }
  if (auto m = shell::LoadWholeFile(base + ".dat", kTrackZeroTail, &track, &trackLength);
      !m.empty()) {
    return fail(std::move(m));
  }
  if (auto m = shell::LoadWholeFile(wavPath, kWavZeroTail, &wav, &wavLength); !m.empty()) {
    return fail(std::move(m));
  }
  if (shell::EndIfStoppedFromOutside(ui)) return RunOutcome::kCancelled;
  WavData data;
  if (auto m = ValidateWav(wav, wavLength, &data); !m.empty()) return fail(std::move(m));

  // The search reads the whole table: anything but its exact size is refused.
  if (tableLength != tonetable::kTableBytes) return fail(options.tablePath + kTableSizeText);

  const std::int64_t sampleCount = std::int64_t{data.dataBytes} / data.blockSize;
  const std::int64_t frameSamples = sampleCount / kFrameSamples * kFrameSamples;
  const std::int64_t frameCount = frameSamples / kFrameSamples;

  // Sized by the input, so a long WAV never runs past the store.
  g_results.assign(static_cast<std::size_t>(frameCount), ResultRecord{});

  auto* entries = reinterpret_cast<std::uint16_t*>(table);
  PrepareToneTable(entries, tonetable::kEntryCount, g_oddFlag, g_entryTotal);
  // Only the compact first half is read from here on; its second half's
  // memory is given back before the search index is built beside it.
  shell::ReleaseTail(table, tableLength, tonetable::kEntryCount * kCompactValues * 2);
  const Searcher& searcher = SearcherFor(entries);
  // With every entry flagged odd the search has nothing to try.
  if (!searcher.HasCandidates()) return fail(options.tablePath + kTableUnusableText);
  if (shell::EndIfStoppedFromOutside(ui)) return RunOutcome::kCancelled;
  FrameAnalyzer analyzer;

  const std::uint8_t* samples = wav + data.firstSample;
  const std::array<std::int32_t, kGainSteps>& gains = GainLadder();

  std::int32_t lastTick = 0;
  shell::BeginRun(ui, flavour, &lastTick);
  for (std::int64_t pos = 0; pos < frameSamples; pos += kFrameSamples) {
    const std::int64_t n = pos / kFrameSamples;
    const std::uint16_t pitch = PitchOfFrame(track, static_cast<std::size_t>(trackLength), n);
    const FrameSpectra spectra = analyzer.Analyze(samples + 2 * pos, pitch);
    const Match match = searcher.FindBestMatch(spectra);
    g_results[static_cast<std::size_t>(n)] = ResultRecord{
        tonetable::ToneOfEntry(match.entry), match.pitch, gains[match.gainIndex],
        tonetable::VariantOfEntry(match.entry)};
    const double progress =
        static_cast<double>(pos) / static_cast<double>(frameSamples + kFrameSamples) * 100.0;
    if (shell::ProgressTick(ui, &lastTick, progress)) return RunOutcome::kCancelled;
  }

  const auto bytes = static_cast<std::int32_t>(frameCount * std::int64_t{sizeof(ResultRecord)});
  if (shell::EndIfStoppedFromOutside(ui)) return RunOutcome::kCancelled;
  const std::int32_t saved = shell::SaveWholeFile(g_results.data(), bytes, resultPath);
  if (saved == shell::kSaveStopped && shell::EndIfStoppedFromOutside(ui)) {
    return RunOutcome::kCancelled;
  }
  if (saved != 0) return fail(shell::kWriteFailedText);
  shell::EndRun(ui, flavour, "");
  return RunOutcome::kCompleted;
}

}  // namespace matcher
