// The assembled replayer (msx/replayer.asm): the first bytes of every
// cartridge, to be loaded at 0x4000. Its parameter block (stream address,
// first bank, mapper) sits at fixed offsets that msx/rom.cpp fills in.
#pragma once

#include <cstdint>
#include <span>

namespace msx {

std::span<const std::uint8_t> ReplayerCode();

}  // namespace msx
