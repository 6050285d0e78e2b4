// The helpers' whole-file reader: regular files only, never more than the
// caller's bound, and never a wait (a FIFO or a device is refused at once).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace shell {

// Reads the whole file at path, at most maxBytes of it. "" when read, else
// the reason, a short English text ("not found", "not a regular file",
// "3000000000 bytes, more than the 2147483647 such a file may have"). A file
// that grows past the bound while it is read is refused too.
std::string ReadInputFile(const std::string& path, std::int64_t maxBytes,
                          std::vector<std::uint8_t>* bytes);

// The first `count` bytes of the file at path (fewer if it is shorter), by
// the same rules (regular files only): for a reader that checks a file's
// signature before it reads the whole of it. "" when read, else the reason.
std::string ReadInputHead(const std::string& path, std::size_t count,
                          std::vector<std::uint8_t>* bytes);

// Opens the file at path for a reader that takes it a piece at a time (a
// sound file too long to hold): by the same rules, regular files only and
// at most maxBytes. "" with *fd open (the caller closes it), else the reason
// and *fd is -1.
std::string OpenInputFile(const std::string& path, std::int64_t maxBytes, int* fd);

}  // namespace shell
