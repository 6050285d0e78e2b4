/*
 * Asks the running processor which vector widths it can execute and picks among them. Runs does
 * the asking; the other choices build on it and on the rising order of the enum.
 */
#include "cpu/isa.h"

namespace cpu {

bool Runs(Isa isa) {
  switch (isa) {
    case Isa::kAuto:
    case Isa::kBaseline:
      return true;
    case Isa::kSse42:
      return __builtin_cpu_supports("sse4.2");
    case Isa::kAvx2:
      return __builtin_cpu_supports("avx2");
    case Isa::kAvx512:
      return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("avx512f") &&
             __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512dq") &&
             __builtin_cpu_supports("avx512vl");
  }
  return false;
}

Isa BestIsa() {
  // Widest first, so the first one that runs is the best.
  for (Isa isa : {Isa::kAvx512, Isa::kAvx2, Isa::kSse42}) {
    if (Runs(isa)) return isa;
  }
  return Isa::kBaseline;
}

std::vector<Isa> AvailableIsas() {
  std::vector<Isa> out;
  for (Isa isa : {Isa::kBaseline, Isa::kSse42, Isa::kAvx2, Isa::kAvx512}) {
    if (Runs(isa)) out.push_back(isa);
  }
  return out;
}

Isa ResolveIsa(Isa requested) {
  const Isa best = BestIsa();
  if (requested == Isa::kAuto) return best;
  // The enum's order makes this a plain comparison: kAvx512 requested where kAvx2 is best gives
  // kAvx2.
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

}  // namespace cpu
