#include "tonetable/tonespectra.h"

#include <cmath>

#include "cpu/isa.h"
#include "tonetable/tonespectra_bounded.h"
#include "tonetable/tonespectra_direct.h"
#include "tonetable/tonespectra_paths.h"
#include "tonetable/tonespectra_steps.h"

namespace tonetable {
namespace spectra {

namespace {

RunningTrig* BuildRunningTrig() {
  auto* trig = new RunningTrig;
  for (int k = 0; k < kBinCount; ++k) {
    const double angleStep = (k * kTurn) / 512.0;
    double angle = 0.0;
    for (int n = 0; n < kPoints; ++n) {
      trig->cos[k][n] = std::cos(angle);
      trig->sin[k][n] = std::sin(angle);
      angle = angle + angleStep;
    }
  }
  return trig;
}

}  // namespace

const RunningTrig& RunningTrigTable() {
  // Lives until exit; thread-safe initialisation on first use.
  static const RunningTrig* const trig = BuildRunningTrig();
  return *trig;
}

}  // namespace spectra

namespace {

cpu::Isa WidthOf(SpectraPath path) {
  switch (path) {
    case SpectraPath::kBoundedAvx512:
      return cpu::Isa::kAvx512;
    case SpectraPath::kBoundedAvx2:
      return cpu::Isa::kAvx2;
    case SpectraPath::kDirect:
    case SpectraPath::kBoundedBaseline:
      break;
  }
  return cpu::Isa::kBaseline;
}

}  // namespace

std::vector<SpectraPath> AvailableSpectraPaths() {
  std::vector<SpectraPath> paths;
  for (SpectraPath path : {SpectraPath::kDirect, SpectraPath::kBoundedBaseline,
                           SpectraPath::kBoundedAvx2, SpectraPath::kBoundedAvx512}) {
    if (cpu::Runs(WidthOf(path))) paths.push_back(path);
  }
  return paths;
}

const char* SpectraPathName(SpectraPath path) {
  switch (path) {
    case SpectraPath::kDirect:
      return "direct";
    case SpectraPath::kBoundedBaseline:
      return "bounded-baseline";
    case SpectraPath::kBoundedAvx2:
      return "bounded-avx2";
    case SpectraPath::kBoundedAvx512:
      return "bounded-avx512";
  }
  return "unknown";
}

void ComputeToneSpectraOn(SpectraPath path, const std::int16_t* samples,
                          std::uint16_t* entries) {
  if (path == SpectraPath::kDirect) {
    spectra::ComputeDirect(samples, entries);
  } else {
    spectra::ComputeBounded(samples, entries, WidthOf(path));
  }
}

void ComputeToneSpectra(const std::int16_t* samples, std::uint16_t* entries) {
  static const cpu::Isa width = cpu::BestIsa();
  spectra::ComputeBounded(samples, entries, width);
}

}  // namespace tonetable
