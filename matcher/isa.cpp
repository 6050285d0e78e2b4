#include "matcher/isa.h"

#include "tonetable/cpu.h"

namespace matcher {

namespace {
// One detection of the processor's widths serves both programs' kernels.
bool HasAvx2() { return tonetable::CpuRuns(tonetable::VectorWidth::kAvx2); }
bool HasAvx512() { return tonetable::CpuRuns(tonetable::VectorWidth::kAvx512); }
// Only the matcher's search has an SSE4.2 width (the table builder's kernels
// gain nothing from it).
bool HasSse42() { return __builtin_cpu_supports("sse4.2"); }
}  // namespace

Isa BestIsa() {
  if (HasAvx512()) return Isa::kAvx512;
  if (HasAvx2()) return Isa::kAvx2;
  if (HasSse42()) return Isa::kSse42;
  return Isa::kBaseline;
}

std::vector<Isa> AvailableIsas() {
  std::vector<Isa> out{Isa::kBaseline};
  if (HasSse42()) out.push_back(Isa::kSse42);
  if (HasAvx2()) out.push_back(Isa::kAvx2);
  if (HasAvx512()) out.push_back(Isa::kAvx512);
  return out;
}

Isa ResolveIsa(Isa requested) {
  const Isa best = BestIsa();
  if (requested == Isa::kAuto) return best;
  // The widths are in rising order, each processor running a prefix of them.
  return static_cast<int>(requested) > static_cast<int>(best) ? best : requested;
}

const char* IsaName(Isa isa) {
  switch (isa) {
    case Isa::kAuto: return "auto";
    case Isa::kBaseline: return "baseline";
    case Isa::kSse42: return "sse4.2";
    case Isa::kAvx2: return "avx2";
    case Isa::kAvx512: return "avx512";
  }
  return "?";
}

}  // namespace matcher
