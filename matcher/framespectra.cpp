#include "matcher/framespectra.h"

#include <cmath>
#include <cstring>

#include "matcher/framespectra_kernels.h"

namespace matcher {

std::uint16_t PitchOfFrame(const std::uint8_t* track, std::size_t trackBytes, std::int64_t n) {
  if (n < 0) return 0;
  const std::uint64_t at = static_cast<std::uint64_t>(n) * kPitchRecordBytes + 2;
  if (at / kPitchRecordBytes != static_cast<std::uint64_t>(n) || at + 2 > trackBytes) return 0;
  return static_cast<std::uint16_t>(track[at] | (track[at + 1] << 8));
}

namespace detail {

namespace {

// Angles stay below this (the largest is 734 steps of at most 1186): the
// kernels' reduction products n * pi/2 (in three parts) are then exact.
constexpr double kMaxAngle = 1.0e6;
// Samples between two direct evaluations of cos and sin in the kernels.
constexpr int kResync = 16;

// The literal steps for one bin.
std::int32_t LiteralBin(const double* x, double step, bool halve) {
  double re = 0.0, im = 0.0, angle = 0.0;
  for (int i = 0; i < kFrameSamples; ++i) {
    re += std::cos(angle) * x[i];
    im += std::sin(angle) * x[i];
    angle += step;
  }
  double mag = std::sqrt(re * re + im * im) / 735.0;
  if (halve) mag = mag / 2.0;
  return static_cast<std::int32_t>(mag);
}

int Spectra(CorrelateKernel correlate, const double* x, std::uint16_t pitch, FrameSpectra* out,
            double slackFactor) {
  out->pitch = pitch;
  // Bin 0 of both spectra: angle 0 throughout, cos 1 and sin 0 exactly.
  double sum = 0.0;
  for (int i = 0; i < kFrameSamples; ++i) sum += 1.0 * x[i];
  const double mag0 = std::sqrt(sum * sum + 0.0) / 735.0;
  const auto bin0 = static_cast<std::int32_t>(mag0 / 2.0);
  int fallbacks = 0;
  if (pitch == 0) {
    // Every step is 0: every bin is the magnitude of the plain sum.
    const auto v = static_cast<std::int32_t>(mag0);
    for (int k = 1; k < kFrameBins; ++k) out->atPitch[k] = out->atDoublePitch[k] = v;
  } else {
    const double r = pitch / 60.0;
    // The 191 distinct correlations: atPitch bins 1..127 and atDoublePitch
    // bins 64..127; atDoublePitch bin k < 64 has exactly the step of atPitch
    // bin 2k (a factor of two is exact in every operation of the step).
    alignas(64) double steps[kCorrelationSlots] = {};
    for (int k = 1; k < 128; ++k) steps[k - 1] = ((k * 6.2831853071796) / 735.0 * r) / 2.0;
    for (int k = 64; k < 128; ++k) steps[127 + k - 64] = (k * 6.2831853071796) / 735.0 * r;
    double sumAbs = 0.0;
    for (int i = 0; i < kFrameSamples; ++i) sumAbs += std::fabs(x[i]);
    alignas(64) double power[kCorrelationSlots];
    correlate(x, steps, power);
    for (int job = 0; job < kCorrelations; ++job) {
      const double mag = std::sqrt(power[job]) / 735.0;
      // Against the C library's cos and sin of the running angle, the
      // kernels' differ by: the drift of the running angle from the resync
      // point plus k exact steps, at most (kResync - 1) half-ulps of the
      // largest angle; and the roundings of the evaluations and of up to
      // kResync - 1 rotations, far below 1e-13. The two sums' own roundings
      // add at most 2 * 736 * 2^-53 of sumAbs each way.
      const double largest = std::fabs(steps[job]) * (kFrameSamples - 1);
      const double eps = kResync * largest * 0x1p-52 + 1e-13;
      const double slack = (2.0 * sumAbs * (eps + 2e-13) / 735.0 + 1e-9) * slackFactor;
      std::int32_t v = static_cast<std::int32_t>(mag);
      const bool far = largest < kMaxAngle;
      if (!far || static_cast<std::int32_t>(mag - slack) != v || static_cast<std::int32_t>(mag + slack) != v) {
        ++fallbacks;
        v = LiteralBin(x, steps[job], false);
      }
      if (job < 127) {
        out->atPitch[job + 1] = v;
      } else {
        out->atDoublePitch[job - 127 + 64] = v;
      }
    }
    for (int k = 1; k < 64; ++k) out->atDoublePitch[k] = out->atPitch[2 * k];
  }
  out->atPitch[0] = out->atDoublePitch[0] = bin0;
  std::int32_t t1 = 0, t2 = 0;
  for (int k = 0; k < kFrameBins; ++k) {
    t1 += out->atPitch[k];
    t2 += out->atDoublePitch[k];
  }
  out->totalAtPitch = t1;
  out->totalAtDoublePitch = t2;
  out->atPitch[0] = out->atDoublePitch[0] = 0;
  return fallbacks;
}

CorrelateKernel KernelFor(cpu::Isa isa) {
  switch (isa) {
    case cpu::Isa::kAvx512: return CorrelateAvx512;
    case cpu::Isa::kAvx2: return CorrelateAvx2;
    default: return CorrelateBaseline;  // SSE4.2 adds nothing to its double arithmetic
  }
}

}  // namespace

int SpectraBaseline(const double* x, std::uint16_t pitch, FrameSpectra* out, double slackFactor) {
  return Spectra(CorrelateBaseline, x, pitch, out, slackFactor);
}
int SpectraAvx2(const double* x, std::uint16_t pitch, FrameSpectra* out, double slackFactor) {
  return Spectra(CorrelateAvx2, x, pitch, out, slackFactor);
}
int SpectraAvx512(const double* x, std::uint16_t pitch, FrameSpectra* out, double slackFactor) {
  return Spectra(CorrelateAvx512, x, pitch, out, slackFactor);
}

}  // namespace detail

namespace {

void ToDoubles(const std::uint8_t* frameBytes, double* x) {
  for (int i = 0; i < kFrameSamples; ++i) {
    std::int16_t s;
    std::memcpy(&s, frameBytes + 2 * i, 2);
    x[i] = s;
  }
}

FrameSpectra Run(cpu::Isa isa, const std::uint8_t* frameBytes, std::uint16_t pitch) {
  double x[kFrameSamples];
  ToDoubles(frameBytes, x);
  FrameSpectra out;
  detail::Spectra(detail::KernelFor(isa), x, pitch, &out, 1.0);
  return out;
}

}  // namespace

FrameSpectra ComputeFrameSpectra(const std::uint8_t* frameBytes, std::uint16_t pitch) {
  static const cpu::Isa isa = cpu::ResolveIsa(cpu::Isa::kAuto);
  return Run(isa, frameBytes, pitch);
}

struct FrameAnalyzer::Cache {
  cpu::Isa isa;
};

FrameAnalyzer::FrameAnalyzer(cpu::Isa isa) : cache_(new Cache{cpu::ResolveIsa(isa)}) {}
FrameAnalyzer::~FrameAnalyzer() { delete cache_; }

FrameSpectra FrameAnalyzer::Analyze(const std::uint8_t* frameBytes, std::uint16_t pitch) const {
  return Run(cache_->isa, frameBytes, pitch);
}

}  // namespace matcher
