// Which vector widths this processor runs. Kernels are compiled once per
// width (cmake/VectorIsa.cmake) and the caller picks one at run time, so the
// binaries never assume the build machine's processor.
#pragma once

#include <vector>

namespace cpu {

// In rising order: every processor runs a prefix of them.
enum class Isa {
  kAuto,      // the widest this processor runs
  kBaseline,  // plain C++, any x86-64
  kSse42,     // SSE4.2 (x86-64-v2): 32-bit multiplies and widening loads in 16-byte registers
  kAvx2,
  kAvx512,    // AVX-512 F, BW, DQ and VL
};

// Whether this processor runs the width (kAuto: always).
bool Runs(Isa isa);

// The width kAuto stands for on this processor.
Isa BestIsa();

// Every width this processor runs, baseline first.
std::vector<Isa> AvailableIsas();

// kAuto becomes BestIsa(); a width the processor lacks falls back to the best
// one it has, so forcing a path can never crash.
Isa ResolveIsa(Isa requested);

const char* IsaName(Isa isa);

}  // namespace cpu
