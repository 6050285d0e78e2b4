// One sound path: the preview of a result is what yv_render plays from the
// VGM file exported from it, sample for sample.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <vector>

#include "formats/vgmreader.h"
#include "formats/vgmwriter.h"
#include "voice/chip/previewrender.h"
#include "voice/chip/resultprogram.h"
#include "voice/chip/rhythmnoise.h"
#include "ym2413/playback.h"

namespace {

TEST(SoundPath, PreviewIsTheExportedVgmPlayed) {
  // Pitches, loudness, variants, silence and tones of every kind.
  std::vector<formats::FrameChoice> frames;
  const int tones[] = {63 * 256 + 17, 20 * 256 + 3 * 16 + 1, 0, 5 * 256 + 15 * 16 + 2, 40 * 256 + 7};
  for (int k = 0; k < 40; ++k) {
    const int pitch = (k % 9 == 8) ? 0 : 110 + 23 * k;
    frames.push_back({tones[k % 5], pitch, 4096 >> (k % 4), k % 3 == 0 ? 0 : 1 + k % 15});
  }
  // Frames 8, 17, 26 and 35 are unvoiced: with a noise track they play on
  // the rhythm sounds; the voiced frames carry the input's levels and
  // harmonics for their own channels.
  std::vector<formats::NoiseFrame> noise(frames.size());
  for (std::size_t n = 0; n < frames.size(); ++n) {
    noise[n].levelDb = -20;
    noise[n].bandDb = voice::DefaultRhythmTable()[(7 * n) % voice::DefaultRhythmTable().size()].bandDb;
    for (double& b : noise[n].bandDb) b += 25;
    noise[n].noise = frames[n].pitch == 0;
    if (!noise[n].noise) {
      noise[n].peaks[0] = {static_cast<int>(4 + n % 7), -30.0 - static_cast<double>(n % 5)};
      if (n % 2 == 0) noise[n].peaks[1] = {static_cast<int>(12 + n % 3), -38.0};
    }
  }
  for (const bool atFrameStarts : {false, true}) {
   for (const bool withNoise : {false, true}) {
     const ym2413::WriteSequence program = voice::ProgramForResult(
         frames,
         atFrameStarts ? voice::WriteTiming::kFrameStarts : voice::WriteTiming::kPeriodStarts,
         withNoise ? std::span<const formats::NoiseFrame>(noise)
                   : std::span<const formats::NoiseFrame>());
     const std::vector<float> preview = voice::RenderPreview(program, 44100);

     const std::vector<std::uint8_t> vgm = formats::BuildVgm(program, std::nullopt);
     const formats::VgmSong song = formats::ReadVgm(vgm);
     const ym2413::WriteSequence played = formats::Unroll(song, 0);
     const std::vector<float> rendered =
         ym2413::RenderWrites(played.writes, played.samples, song.ym2413Clock);

     ASSERT_EQ(preview.size(), rendered.size());
     ASSERT_EQ(preview.size(), frames.size() * 735);
     double energy = 0;
     for (float x : rendered) energy += x * x;
     EXPECT_GT(std::sqrt(energy / static_cast<double>(rendered.size())), 0.01);  // it sounds
     double largest = 0;
     for (std::size_t i = 0; i < preview.size(); ++i) {
       largest = std::max(largest, std::fabs(preview[i] * (32768.0 / 510.0) - rendered[i]));
    }
    // The two differ only by the unit's float rounding, far below one
    // 16-bit step (1/32768).
    EXPECT_LT(largest, 1e-6) << (atFrameStarts ? "at frame starts" : "at period starts")
                             << (withNoise ? ", with noise" : "");
   }
  }
}

}  // namespace
