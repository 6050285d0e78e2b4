// Run-time choice of the vector width used by the matcher's kernels.
#pragma once

#include <vector>

namespace matcher {

enum class Isa {
  kAuto,      // the widest this processor supports
  kBaseline,  // plain C++, any x86-64
  kSse42,     // SSE4.2 (x86-64-v2): 32-bit multiplies and widening loads in 16-byte registers
  kAvx2,
  kAvx512,
};

// The width kAuto stands for on this processor.
Isa BestIsa();

// Every width this processor can run, baseline first.
std::vector<Isa> AvailableIsas();

// kAuto becomes BestIsa(); a width the processor lacks falls back to the best
// one it has, so forcing a path can never crash.
Isa ResolveIsa(Isa requested);

const char* IsaName(Isa isa);

}  // namespace matcher
