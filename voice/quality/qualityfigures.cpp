#include "voice/quality/qualityfigures.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>
#include <limits>
#include <memory>
#include <stdexcept>
#include <system_error>
#include <string>
#include <thread>

#include "formats/pitchtrack.h"
#include "voice/pitch/pitchtracker.h"
#include "voice/quality/spectraldistance.h"

namespace voice {
namespace {

// Over the frames both d and the masks cover.
QualityMeans MeanOver(const std::vector<double>& d, const std::vector<bool>& active,
                      const std::vector<bool>& voiced) {
  double sa = 0, sv = 0;
  std::size_t na = 0, nv = 0;
  for (std::size_t n = 0; n < std::min(d.size(), active.size()); ++n) {
    if (active[n]) sa += d[n], ++na;
    if (voiced[n]) sv += d[n], ++nv;
  }
  return {na ? sa / static_cast<double>(na) : 0, nv ? sv / static_cast<double>(nv) : 0};
}

}  // namespace

SampleReader ReaderOf(std::span<const float> signal, std::size_t piece) {
  return [signal, piece, at = std::size_t{0}](std::vector<float>* out) mutable {
    if (at >= signal.size()) return false;
    const std::size_t n = std::min(piece, signal.size() - at);
    out->insert(out->end(), signal.begin() + static_cast<std::ptrdiff_t>(at),
                signal.begin() + static_cast<std::ptrdiff_t>(at + n));
    at += n;
    return true;
  };
}

namespace {

// The last sample frame n's 2048-sample window reads, plus one.
std::int64_t WindowEnd(std::size_t n) {
  return static_cast<std::int64_t>(n) * formats::kFrameSamples + formats::kFrameSamples / 2 + 1024;
}

}  // namespace

void SummariseFigures(QualityFigures& q, std::span<const std::uint16_t> pitch,
                      std::span<const std::uint16_t> previewPitch) {
  double loudest = -200;
  for (std::size_t n = 0; n < q.frames; ++n) loudest = std::max(loudest, q.levelDb[n]);
  q.active.resize(q.frames);
  q.voiced.resize(q.frames);
  for (std::size_t n = 0; n < q.frames; ++n) {
    q.active[n] = q.levelDb[n] > -200 && q.levelDb[n] >= loudest - kActiveBelowLoudestDb;
    q.voiced[n] = n < pitch.size() && pitch[n] > 0;
    q.activeFrames += q.active[n];
    q.voicedFrames += q.voiced[n];
  }
  q.previewMean = MeanOver(q.preview, q.active, q.voiced);
  q.silenceMean = MeanOver(q.silence, q.active, q.voiced);
  q.fixedToneMean = MeanOver(q.fixedTone, q.active, q.voiced);
  if (q.hasChipTone) q.chipToneMean = MeanOver(q.chipTone, q.active, q.voiced);

  std::vector<double> cents;
  for (std::size_t n = 0; n < q.frames && n < pitch.size() && n < previewPitch.size(); ++n) {
    if (pitch[n] > 0 && previewPitch[n] > 0) {
      cents.push_back(std::abs(1200.0 * std::log2(static_cast<double>(previewPitch[n]) / pitch[n])));
    }
  }
  std::sort(cents.begin(), cents.end());
  q.bothVoiced = cents.size();
  if (!cents.empty()) {
    q.medianCentsOff = cents[cents.size() / 2];
    const auto within =
        std::count_if(cents.begin(), cents.end(), [](double c) { return c <= kWithinCents; });
    q.shareWithin = static_cast<double>(within) / static_cast<double>(cents.size());
  }
}

QualityFigures MeasureQuality(const QualitySignals& s, int threads) {
  QualitySources sources;
  sources.input = [&] { return ReaderOf(s.input); };
  sources.preview = [&] { return ReaderOf(s.preview); };
  sources.pitch = s.pitch;
  if (s.chipTone) {
    // Made when it is first read; already at its level.
    auto held = std::make_shared<std::vector<float>>();
    sources.chipTone = [&s, held](std::size_t) {
      *held = s.chipTone();
      return ReaderOf(*held);
    };
    sources.chipToneScale = [](std::size_t) { return 1.0; };
  }
  return MeasureQualityStreamed(sources, threads);
}

QualityFigures MeasureQualityStreamed(const QualitySources& s, int threads, std::size_t batchFrames) {
  batchFrames = std::max<std::size_t>(batchFrames, 1);
  QualityFigures q;
  std::vector<float> piece;
  // First the input's length and frame levels (the fixed tone follows each
  // frame's level and the next one's), and the preview's length and energy
  // over the input's frames.
  std::size_t inputSamples = 0;
  {
    const SampleReader read = s.input();
    std::vector<float> frame;
    for (piece.clear(); read(&piece); piece.clear()) {
      inputSamples += piece.size();
      for (float v : piece) {
        frame.push_back(v);
        if (frame.size() == formats::kFrameSamples) {
          q.levelDb.push_back(FrameLevelDb(frame));
          frame.clear();
        }
      }
    }
  }
  q.frames = q.levelDb.size();
  if (q.frames == 0) throw std::invalid_argument("the input has not one whole 1/60 s frame to compare");
  const std::size_t length = q.frames * formats::kFrameSamples;
  std::size_t previewSamples = 0;
  double previewEnergy = 0;
  {
    const SampleReader read = s.preview();
    for (piece.clear(); read(&piece); piece.clear()) {
      for (float v : piece) {
        if (previewSamples < length) previewEnergy += double{v} * v;
        ++previewSamples;
      }
    }
  }
  if (previewSamples / formats::kFrameSamples < q.frames) {
    throw std::invalid_argument("the preview has " + std::to_string(previewSamples / formats::kFrameSamples) +
                                " frames, fewer than the input's " + std::to_string(q.frames));
  }
  q.hasChipTone = static_cast<bool>(s.chipTone);
  double chipScale = s.chipToneScale ? s.chipToneScale(q.frames) : 1.0;
  if (q.hasChipTone && !s.chipToneScale) {
    double energy = 0;
    const SampleReader read = s.chipTone(q.frames);
    for (piece.clear(); read(&piece); piece.clear()) {
      for (float v : piece) energy += double{v} * v;
    }
    chipScale = energy > 0 ? std::sqrt(previewEnergy / energy) : 1.0;
  }

  // Does the preview sing at the voice's pitch? Track it as the input was
  // tracked (not beyond the frame after the input's last: those are never
  // compared), only near the frames where the input has a pitch, and
  // compare on frames where both have a pitch.
  const std::size_t tracked = std::min(previewSamples, length + formats::kFrameSamples);
  std::vector<bool> compared(q.frames);
  for (std::size_t n = 0; n < q.frames; ++n) compared[n] = n < s.pitch.size() && s.pitch[n] > 0;
  const PitchTrackerOptions pitchOptions;
  const std::vector<bool> analysed =
      FramesNear(compared, tracked / formats::kFrameSamples, GatedReach(pitchOptions));

  // Then every signal together, a batch of frames at a time: the input,
  // the preview, the fixed tone made from the input's levels, the chip tone.
  // The chip starts first (its thread and its converter's), then the
  // threads that measure, shared by the pitch and the distances.
  const SampleReader readChip = q.hasChipTone ? s.chipTone(q.frames) : SampleReader();
  HeldSignal input, preview, chip, fixed;
  bool chipEnded = !q.hasChipTone;
  std::size_t chipSamples = 0;
  auto readChipPiece = [&] {
    piece.clear();
    if (!readChip(&piece)) {
      chipEnded = true;
      chip.End();
      return;
    }
    for (float& v : piece) v = static_cast<float>(v * chipScale);
    chip.Append(piece);
    chipSamples += piece.size();
  };
  // Its first piece before the threads that measure start: the rendering's
  // converter makes its buffers then, while there is room for them.
  if (!chipEnded) readChipPiece();
  FrameBlocks blocks(threads, std::min(batchFrames, q.frames + 1), 32);
  PitchStream previewPitchStream(blocks, batchFrames, &analysed);
  SpectralDistances distances(blocks);
  // preview, fixed tone, [chip tone,] silence; the chip tone's count is
  // known at its end.
  std::vector<std::vector<double>> d(q.hasChipTone ? 4 : 3, std::vector<double>(q.frames));
  FixedTone tone(q.levelDb, s.pitch, inputSamples);
  if (s.toneBegins) s.toneBegins(inputSamples);
  const SampleReader readInput = s.input(), readPreview = s.preview();
  bool previewEnded = false;
  std::size_t previewRead = 0;
  // No window of the input's frames reads the preview further than this.
  const std::size_t previewKept = length + 2048;
  std::size_t done = 0;
  auto measure = [&](std::size_t end) {
    if (end <= done) return;
    std::vector<SignalView> others = {preview.View(), fixed.View()};
    if (q.hasChipTone) others.push_back(chip.View());
    distances.Measure(input.View(), others, done, end, d);
    done = end;
    const std::int64_t keep = static_cast<std::int64_t>(done) * formats::kFrameSamples +
                              formats::kFrameSamples / 2 - 1024;
    for (HeldSignal* h : {&input, &preview, &chip, &fixed}) h->DropBefore(keep);
  };
  for (bool more = true; more;) {
    piece.clear();
    more = readInput(&piece);
    input.Append(piece);
    std::vector<float> made;
    tone.Next(piece.size(), &made);
    fixed.Append(made);
    if (s.tone && !made.empty()) s.tone(made);
    if (!more) {
      input.End();
      fixed.End();
    }
    // The others as far as the input, or to their ends once it has ended.
    while (!previewEnded && (!more || preview.end() < input.end())) {
      piece.clear();
      if (!readPreview(&piece)) {
        previewEnded = true;
        preview.End();
        break;
      }
      const std::size_t pitchPart = previewRead < tracked ? std::min(piece.size(), tracked - previewRead) : 0;
      previewPitchStream.Add(std::span<const float>(piece).first(pitchPart));
      const std::size_t keptPart =
          previewRead < previewKept ? std::min(piece.size(), previewKept - previewRead) : 0;
      preview.Append(std::span<const float>(piece).first(keptPart));
      previewRead += piece.size();
    }
    while (!chipEnded && (!more || chip.end() < input.end())) readChipPiece();
    // Frames whose windows every signal holds (or that lie past a signal's end).
    std::int64_t reach = input.ended() ? std::numeric_limits<std::int64_t>::max() : input.end();
    if (!previewEnded) reach = std::min(reach, preview.end());
    if (!chipEnded) reach = std::min(reach, chip.end());
    std::size_t ready = q.frames;
    if (reach != std::numeric_limits<std::int64_t>::max()) {
      ready = reach < WindowEnd(0) ? 0
                                   : std::min<std::size_t>(q.frames, static_cast<std::size_t>(
                                                                         (reach - WindowEnd(0)) /
                                                                         formats::kFrameSamples) + 1);
    }
    if (ready >= done + batchFrames || !more) measure(ready);
  }
  measure(q.frames);
  q.preview = std::move(d[0]);
  q.fixedTone = std::move(d[1]);
  if (q.hasChipTone) {
    q.chipTone = std::move(d[2]);
    q.chipTone.resize(std::min(inputSamples, chipSamples) / formats::kFrameSamples);
  }
  q.silence = std::move(d.back());
  const std::vector<std::uint16_t> previewPitch = GatePitch(previewPitchStream.Finish(), pitchOptions);

  SummariseFigures(q, s.pitch, previewPitch);
  return q;
}

std::string QualityCsv(const QualityFigures& q, std::span<const std::uint16_t> pitch) {
  std::string csv;
  WriteQualityCsv(q, pitch, [&csv](std::string_view piece) { csv += piece; });
  return csv;
}

void WriteQualityCsv(const QualityFigures& q, std::span<const std::uint16_t> pitch,
                     const std::function<void(std::string_view)>& put, std::size_t pieceFrames) {
  pieceFrames = std::max<std::size_t>(pieceFrames, 1);
  const bool chip = q.hasChipTone;
  std::string csv = "frame,level_db,pitch,active,lsd_preview,lsd_silence,lsd_fixed_tone";
  csv += chip ? ",lsd_chip_tone\n" : "\n";
  char line[200];
  for (std::size_t n = 0; n < q.frames; ++n) {
    std::snprintf(line, sizeof line, "%zu,%.2f,%u,%d,%.3f,%.3f,%.3f", n, q.levelDb[n],
                  n < pitch.size() ? pitch[n] : 0u, q.active[n] ? 1 : 0, q.preview[n], q.silence[n],
                  q.fixedTone[n]);
    csv += line;
    if (chip) {
      std::snprintf(line, sizeof line, ",%.3f", n < q.chipTone.size() ? q.chipTone[n] : 0.0);
      csv += line;
    }
    csv += "\n";
    if ((n + 1) % pieceFrames == 0) {
      put(csv);
      csv.clear();
    }
  }
  if (!csv.empty()) put(csv);
}

}  // namespace voice
