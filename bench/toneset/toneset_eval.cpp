// toneset_eval: how near the converter's best matches come to speech, for
// each tone set of the recording.
//
// For every set asked for, the tool renders the set's 16384 tones with the
// YM2413 emulation exactly as make_tone_recording does, builds the table with
// the table builder's kernel and prepares it as the converter does, then
// searches every voiced frame (pitch above 0) of each corpus group with the
// converter's own search. The figure is the search's own score: the distance
// of the best trial (sum of cubed, coarsened differences over the even bins),
// averaged over the group's voiced frames. It also prints which instrument
// fields the winning tones have, over all groups.
//
// A group is NAME=DIR: every FILE.wav in DIR (44100 Hz mono 16-bit) with its
// pitch track FILE.dat.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "candidates.h"
#include "literal.h"
#include "matcher/framespectra.h"
#include "matcher/prepare.h"
#include "matcher/search.h"
#include "tonetable/layout.h"
#include "tonetable/tonespectra.h"
#include "voice/audio/audiofile.h"
#include "voice/recording/recordingvoice.h"
#include "voice/recording/tonerecording.h"

namespace {

namespace fs = std::filesystem;

struct Utterance {
  std::string name;
  std::vector<std::uint8_t> samples;  // 16-bit little-endian, whole frames
  std::vector<std::uint8_t> track;
};

struct Group {
  std::string name;
  std::vector<Utterance> utterances;
};

std::vector<std::uint8_t> ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

Group LoadGroup(const std::string& groupArg) {
  const auto eq = groupArg.find('=');
  if (eq == std::string::npos) throw std::runtime_error("group must be NAME=DIR: " + groupArg);
  Group group{groupArg.substr(0, eq), {}};
  std::vector<fs::path> wavs;
  for (const auto& entry : fs::directory_iterator(groupArg.substr(eq + 1))) {
    if (entry.path().extension() == ".wav") wavs.push_back(entry.path());
  }
  std::sort(wavs.begin(), wavs.end());
  for (const fs::path& wav : wavs) {
    fs::path dat = wav;
    dat.replace_extension(".dat");
    if (!fs::exists(dat)) continue;  // not an input (a preview, say)
    const voice::MonoAudio audio = voice::DecodeMonoAudio(ReadBytes(wav), wav.string());
    if (audio.sampleRate != 44100) throw std::runtime_error(wav.string() + ": not 44100 Hz");
    Utterance u{wav.stem().string(), {}, ReadBytes(dat)};
    const std::size_t frames = audio.samples.size() / matcher::kFrameSamples;
    u.samples.resize(frames * matcher::kFrameSamples * 2);
    for (std::size_t i = 0; i < frames * matcher::kFrameSamples; ++i) {
      const auto v = static_cast<std::int16_t>(std::lround(audio.samples[i] * 32768.0f));
      u.samples[2 * i] = static_cast<std::uint8_t>(v & 0xFF);
      u.samples[2 * i + 1] = static_cast<std::uint8_t>((v >> 8) & 0xFF);
    }
    group.utterances.push_back(std::move(u));
  }
  if (group.utterances.empty()) throw std::runtime_error("no WAV with a pitch track in " + groupArg);
  return group;
}

// The raw table of a set: its recording, then every tone's 16 spectra.
std::vector<std::uint16_t> BuildTable(const tonerecording::ToneSet& set, int threads) {
  const tonerecording::Recording recording = tonerecording::MakeRecording(set, threads, nullptr);
  std::vector<std::uint16_t> table(static_cast<std::size_t>(tonetable::kTableElements));
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t) {
    pool.emplace_back([&, t] {
      for (int h = t; h < tonetable::kToneCount; h += threads) {
        tonetable::ComputeToneSpectra(
            recording.samples.data() + static_cast<std::size_t>(h) * tonetable::kSamplesPerTone,
            table.data() + static_cast<std::size_t>(h) * tonetable::kVariantCount * tonetable::kBinCount);
      }
    });
  }
  for (auto& t : pool) t.join();
  return table;
}

struct Figures {
  std::int64_t frames = 0;
  double distance = 0;   // sum of best distances
  double cubeRoot = 0;   // sum of (distance / 64)^(1/3): a typical coarse difference per bin
  std::int64_t octave = 0;  // matches at twice the pitch (tone a multiple of 16)
};

// Counts of the winning tones' fields.
struct Usage {
  std::map<std::string, std::map<int, std::int64_t>> counts;
  void Add(const std::string& field, int value) { ++counts[field][value]; }
};

void PrintUsage(const Usage& usage, std::int64_t total) {
  for (const auto& [field, values] : usage.counts) {
    std::printf("  %-10s", field.c_str());
    for (const auto& [value, n] : values) {
      const double share = 100.0 * static_cast<double>(n) / static_cast<double>(total);
      if (share >= 0.5) std::printf(" %d:%.0f%%", value, share);
    }
    std::printf("\n");
  }
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"Mean best-match distance of tone sets over speech (the converter's own search)."};
  std::vector<std::string> groupArgs;
  std::string setList;
  int threads = 2;
  bool usage = false;
  bool listOnly = false;
  app.add_option("groups", groupArgs, "NAME=DIR: WAVs (44100 Hz mono 16-bit) with pitch tracks")
      ;
  app.add_option("--sets", setList,
                 "comma-separated tone sets: the named ones and the candidates (default: all)");
  app.add_flag("--list", listOnly, "list the sets and exit");
  app.add_option("-j,--threads", threads, "threads for rendering and building")->check(CLI::Range(1, 64));
  app.add_flag("--usage", usage, "print the winning tones' fields per set");
  CLI11_PARSE(app, argc, argv);

  try {
    std::vector<const tonerecording::ToneSet*> known = tonerecording::ToneSets();
    for (const tonerecording::ToneSet* c : tonesetbench::Candidates()) known.push_back(c);
    std::vector<const tonerecording::ToneSet*> sets;
    if (setList.empty()) {
      sets = known;
    } else {
      std::size_t at = 0;
      while (at <= setList.size()) {
        const std::size_t comma = std::min(setList.find(',', at), setList.size());
        const std::string name = setList.substr(at, comma - at);
        const auto it = std::find_if(known.begin(), known.end(),
                                     [&](const tonerecording::ToneSet* s) { return s->name() == name; });
        const tonerecording::ToneSet* set = it == known.end() ? nullptr : *it;
        if (set == nullptr) throw std::runtime_error("no tone set named '" + name + "'");
        sets.push_back(set);
        at = comma + 1;
      }
    }
    if (listOnly) {
      for (const tonerecording::ToneSet* set : known) {
        std::printf("%-16s %s\n", set->name().c_str(), set->description().c_str());
      }
      return 0;
    }
    if (groupArgs.empty()) throw std::runtime_error("no corpus group given (NAME=DIR)");
    std::vector<Group> groups;
    for (const std::string& groupArg : groupArgs) groups.push_back(LoadGroup(groupArg));

    std::printf("%-16s", "set");
    for (const Group& g : groups) {
      std::printf(" | %-8s frames  mean dist  cbrt  octave", g.name.c_str());
    }
    std::printf("\n");
    const auto& ladder = matcher::GainLadder();
    for (const tonerecording::ToneSet* set : sets) {
      const auto start = std::chrono::steady_clock::now();
      std::vector<std::uint16_t> table = BuildTable(*set, threads);
      std::vector<std::int32_t> oddFlag(tonetable::kEntryCount), entryTotal(tonetable::kEntryCount);
      matcher::PrepareToneTable(table.data(), tonetable::kEntryCount, oddFlag.data(), entryTotal.data());
      const matcher::Searcher searcher(table.data(), oddFlag.data(), entryTotal.data(),
                                       tonetable::kEntryCount);
      matcher::FrameAnalyzer analyzer;
      std::int64_t flagged = 0, octaveCompared = 0;
      for (int e = 0; e < tonetable::kEntryCount; ++e) {
        flagged += oddFlag[static_cast<std::size_t>(e)] != 0;
        octaveCompared += oddFlag[static_cast<std::size_t>(e)] == 0 && tonetable::ToneOfEntry(e) % 16 == 0;
      }
      Usage use;
      std::int64_t used = 0;
      std::printf("%-16s", set->name().c_str());
      for (const Group& g : groups) {
        Figures fig;
        for (const Utterance& u : g.utterances) {
          const std::int64_t frames =
              static_cast<std::int64_t>(u.samples.size() / (2 * matcher::kFrameSamples));
          for (std::int64_t n = 0; n < frames; ++n) {
            const std::uint16_t pitch = matcher::PitchOfFrame(u.track.data(), u.track.size(), n);
            if (pitch == 0) continue;
            const matcher::FrameSpectra spectra =
                analyzer.Analyze(u.samples.data() + n * 2 * matcher::kFrameSamples, pitch);
            const matcher::Match match = searcher.FindBestMatch(spectra);
            const int tone = tonetable::ToneOfEntry(match.entry);
            const std::int32_t* bins = tone % 16 == 0 ? spectra.atDoublePitch : spectra.atPitch;
            const std::int64_t distance = literal::TrialDistance(
                table.data() + static_cast<std::size_t>(match.entry) * matcher::kCompactValues,
                ladder[static_cast<std::size_t>(match.gainIndex)], bins);
            ++fig.frames;
            fig.distance += static_cast<double>(distance);
            fig.cubeRoot += std::cbrt(static_cast<double>(distance) / 64.0);
            fig.octave += tone % 16 == 0;
            const tonerecording::InstrumentFields f = set->Fields(tone);
            use.Add("car MULT", f.carrierMult);
            use.Add("car half", f.carrierHalfSine);
            use.Add("mod MULT", f.modulatorMult);
            use.Add("mod half", f.modulatorHalfSine);
            use.Add("mod TL/4", f.modulatorLevel / 4);
            use.Add("feedback", f.feedback);
            use.Add("variant", tonetable::VariantOfEntry(match.entry));
            ++used;
          }
        }
        const double n = static_cast<double>(std::max<std::int64_t>(fig.frames, 1));
        std::printf(" | %-8s %6lld %10.0f %5.2f %5.1f%%", g.name.c_str(),
                    static_cast<long long>(fig.frames), fig.distance / n, fig.cubeRoot / n,
                    100.0 * static_cast<double>(fig.octave) / n);
      }
      const double seconds =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      std::printf("  (%.0f%% of entries skipped; %lld compared at twice the pitch; %.0f s)\n",
                  100.0 * static_cast<double>(flagged) / tonetable::kEntryCount,
                  static_cast<long long>(octaveCompared), seconds);
      if (usage) PrintUsage(use, used);
      std::fflush(stdout);
    }
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "toneset_eval: %s\n", e.what());
    return 1;
  }
}
