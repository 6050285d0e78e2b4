#include "literal_analysis.h"

#include <aubio/aubio.h>

#include <cmath>
#include <numbers>

#include "formats/pitchtrack.h"

namespace literal {

std::vector<voice::PitchEstimate>
EstimatePitch(std::span<const float> samples) {
  const std::size_t frames = samples.size() / formats::kFrameSamples;
  std::vector<voice::PitchEstimate> estimates(frames);
  if (frames == 0)
    return estimates;
  constexpr int kWindow = 2048;
  aubio_pitch_t *yin = new_aubio_pitch("yinfast", kWindow, formats::kFrameSamples,
                                       formats::kSampleRate);
  aubio_pitch_set_unit(yin, "Hz");
  aubio_pitch_set_silence(yin, -200.0f);
  fvec_t *hop = new_fvec(formats::kFrameSamples);
  fvec_t *out = new_fvec(1);
  // The window that ends with hop h is centred on frame h's middle sample.
  const std::int64_t shift =
      kWindow / 2 + formats::kFrameSamples / 2 - formats::kFrameSamples;
  const std::int64_t n = static_cast<std::int64_t>(samples.size());
  for (std::int64_t h = -3; h < static_cast<std::int64_t>(frames); ++h) {
    for (int i = 0; i < formats::kFrameSamples; ++i) {
      const std::int64_t at = h * formats::kFrameSamples + shift + i;
      hop->data[i] =
          at >= 0 && at < n ? samples[static_cast<std::size_t>(at)] : 0.0f;
    }
    aubio_pitch_do(yin, hop, out);
    if (h < 0)
      continue;
    voice::PitchEstimate &e = estimates[static_cast<std::size_t>(h)];
    e.hz = out->data[0];
    e.confidence = aubio_pitch_get_confidence(yin);
    double energy = 0;
    for (int i = 0; i < formats::kFrameSamples; ++i) {
      const double s =
          samples[static_cast<std::size_t>(h) * formats::kFrameSamples +
                  static_cast<std::size_t>(i)];
      energy += s * s;
    }
    const double rms = std::sqrt(energy / formats::kFrameSamples);
    e.levelDb = rms > 0 ? 20.0 * std::log10(rms) : -200.0;
  }
  del_fvec(out);
  del_fvec(hop);
  del_aubio_pitch(yin);
  return estimates;
}

voice::BandPowers BandPowers(std::span<const float> samples, int length,
                             double sampleRate) {
  int size = 1;
  while (size < length)
    size *= 2;
  aubio_fft_t *fft = new_aubio_fft(static_cast<uint_t>(size));
  fvec_t *in = new_fvec(static_cast<uint_t>(size));
  cvec_t *spectrum = new_cvec(static_cast<uint_t>(size));
  double sumSquares = 0;
  for (int i = 0; i < size; ++i) {
    const double w =
        0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * (i + 0.5) / length);
    if (i < length)
      sumSquares += w * w;
    in->data[i] =
        i < length && static_cast<std::size_t>(i) < samples.size()
            ? static_cast<smpl_t>(samples[static_cast<std::size_t>(i)] * w)
            : 0.0f;
  }
  const double reference = size * sumSquares / 4.0;
  aubio_fft_do(fft, in, spectrum);
  voice::BandPowers p;
  for (int k = 1; k <= size / 2; ++k) {
    const double hz = k * (sampleRate / size);
    const double power =
        static_cast<double>(spectrum->norm[k]) * spectrum->norm[k] / reference;
    if (hz >= 50.0)
      p.level += power;
    for (int b = 0; b < formats::kNoiseBands; ++b) {
      if (hz >= formats::kNoiseBandEdgesHz[b] &&
          hz < formats::kNoiseBandEdgesHz[b + 1])
        p.band[b] += power;
    }
  }
  del_cvec(spectrum);
  del_fvec(in);
  del_aubio_fft(fft);
  return p;
}

} // namespace literal
