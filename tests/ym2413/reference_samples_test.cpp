// The emulation against the reference renderings sample for sample, for the
// register cases that single out one timing of the chip. A log-spectral
// distance hardly moves when one of these is a sample or a step off, the
// samples do: each case below sat at 1000-3000 LSB RMS from its reference
// before the behaviour it names was modelled, and now sits near a steady
// tone's floor (about 50 LSB, what the two renderings' arithmetic and
// converters leave).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "referencecase.h"

namespace {

// RMS of (reference - ours) in LSB of 16-bit output, ours rendered as
// yv_render renders it.
double SampleError(const std::string& name) {
  const ym2413_test::ReferenceCase c = ym2413_test::RenderReferenceCase(name);
  const std::vector<float>& ours = c.ours;
  const std::vector<float>& reference = c.reference;
  EXPECT_EQ(ours.size(), reference.size()) << name;
  const std::size_t n = std::min(ours.size(), reference.size());
  double sum = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const double s = std::clamp(std::nearbyint(static_cast<double>(ours[i]) * 32768.0), -32768.0, 32767.0);
    const double r = static_cast<double>(reference[i]) * 32768.0;
    sum += (r - s) * (r - s);
  }
  return n > 0 ? std::sqrt(sum / static_cast<double>(n)) : 1e9;
}

TEST(Ym2413ReferenceSamples, TimingCasesSitAtTheFloor) {
  struct Case {
    const char* name;
    const char* behaviour;
  };
  const Case cases[] = {
      {"vol00", "a steady tone (the floor itself)"},
      {"sweep_block", "the phase step latched a sample (was 2532)"},
      {"lfo_am_mod", "the tremolo's start, three steps into its zero run (was 1070)"},
      {"inst01_high", "the vibrato's truncated half steps at F-number 363 (was 2020)"},
      {"inst11_high", "a key-on in a sample's last 8 clocks reaching channel 0 a sample later (was 2930)"},
      {"inst08_high", "the same for the organ (was 1470)"},
      {"retrig_attack_ar6", "a key-on during a release: the damp tested before its step, on the counter ahead (was 772)"},
      {"poly_chord9", "channels 6-8 taking a write 16 clocks into a sample a sample later (was 221)"},
  };
  for (const Case& c : cases) {
    const double error = SampleError(c.name);
    EXPECT_LT(error, 150.0) << c.name << ": " << c.behaviour;
    std::printf("%-12s %7.1f LSB RMS  %s\n", c.name, error, c.behaviour);
  }
}

}  // namespace
