// The VGM file a program is given, plain or .vgz, read through the shell's
// bounded file reader (formats/vgmfile.h says the rules).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace apps {

// The VGM file's bytes, unpacked. Throws std::runtime_error naming the file
// and the reason (not found, not a VGM file, too large, a bad .vgz).
std::vector<std::uint8_t> ReadVgmInput(const std::string& path);

}  // namespace apps
