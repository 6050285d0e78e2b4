#include "voice/quality/qualityfigures.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>
#include <stdexcept>
#include <system_error>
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

QualityFigures MeasureQuality(const QualitySignals& s, int threads) {
  QualityFigures q;
  q.frames = s.input.size() / formats::kFrameSamples;
  if (q.frames == 0) throw std::invalid_argument("not one whole 1/60 s frame to compare");
  if (s.preview.size() / formats::kFrameSamples < q.frames) {
    throw std::invalid_argument("the preview has fewer frames than the input");
  }
  const std::size_t length = q.frames * formats::kFrameSamples;
  const std::span<const float> preview = s.preview;

  // The chip renders one sample after another on one thread: it starts
  // first and the rest is measured meanwhile.
  std::vector<float> chipTone;
  std::exception_ptr chipError;
  std::thread chipThread;
  auto renderChipTone = [&] {
    try {
      chipTone = s.chipTone();
    } catch (...) {
      chipError = std::current_exception();
    }
  };
  if (s.chipTone) {
    // Without a thread to spare (no memory for its stack), it is rendered here.
    try {
      chipThread = std::thread(renderChipTone);
    } catch (const std::system_error&) {
      renderChipTone();
    }
  }
  struct Join {
    std::thread& t;
    ~Join() {
      if (t.joinable()) t.join();
    }
  } join{chipThread};

  // Does the preview sing at the voice's pitch? Track it as the input was
  // tracked (not beyond the frame after the input's last: those are never
  // compared) and compare on frames where both have a pitch.
  const std::size_t tracked = std::min(preview.size(), length + formats::kFrameSamples);
  // Only the frames where the input has a pitch are compared.
  std::vector<bool> compared(q.frames);
  for (std::size_t n = 0; n < q.frames; ++n) compared[n] = n < s.pitch.size() && s.pitch[n] > 0;
  const std::vector<std::uint16_t> previewPitch =
      TrackPitchAt(preview.first(tracked), compared, {}, threads);

  const std::vector<float> tone = FixedToneBaseline(s.input, s.pitch);
  if (chipThread.joinable()) chipThread.join();
  if (chipError) std::rethrow_exception(chipError);
  std::vector<std::span<const float>> others = {preview, tone};
  q.hasChipTone = static_cast<bool>(s.chipTone);
  if (q.hasChipTone) others.push_back(chipTone);
  // Silence last: measured against the floor, with no signal of zeros.
  std::vector<std::vector<double>> d = LogSpectralDistances(s.input, others, threads, true);
  q.preview = std::move(d[0]);
  q.fixedTone = std::move(d[1]);
  if (q.hasChipTone) q.chipTone = std::move(d[2]);
  q.silence = std::move(d.back());
  q.levelDb = FrameLevelsDb(s.input);

  double loudest = -200;
  for (std::size_t n = 0; n < q.frames; ++n) loudest = std::max(loudest, q.levelDb[n]);
  q.active.resize(q.frames);
  q.voiced.resize(q.frames);
  for (std::size_t n = 0; n < q.frames; ++n) {
    q.active[n] = q.levelDb[n] > -200 && q.levelDb[n] >= loudest - kActiveBelowLoudestDb;
    q.voiced[n] = n < s.pitch.size() && s.pitch[n] > 0;
    q.activeFrames += q.active[n];
    q.voicedFrames += q.voiced[n];
  }
  q.previewMean = MeanOver(q.preview, q.active, q.voiced);
  q.silenceMean = MeanOver(q.silence, q.active, q.voiced);
  q.fixedToneMean = MeanOver(q.fixedTone, q.active, q.voiced);
  if (s.chipTone) q.chipToneMean = MeanOver(q.chipTone, q.active, q.voiced);

  std::vector<double> cents;
  for (std::size_t n = 0; n < q.frames && n < s.pitch.size() && n < previewPitch.size(); ++n) {
    if (s.pitch[n] > 0 && previewPitch[n] > 0) {
      cents.push_back(std::abs(1200.0 * std::log2(static_cast<double>(previewPitch[n]) / s.pitch[n])));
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
  return q;
}

std::string QualityCsv(const QualityFigures& q, std::span<const std::uint16_t> pitch) {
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
  }
  return csv;
}

}  // namespace voice
