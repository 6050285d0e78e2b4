// A VGM file's bytes, plain or gzip-compressed (.vgz), read within bounds: the
// signature is checked on the first bytes before the whole file is read, and
// a .vgz is unpacked to at most kMaxVgmFileBytes, stopping as soon as what it
// unpacks is plainly no VGM file. The file's I/O stays with the caller.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <stdexcept>
#include <vector>

namespace formats {

// The largest file read, packed or unpacked: 64 MiB of VGM commands for one
// YM2413 play for days. It bounds what a hostile file can make us hold.
inline constexpr std::int64_t kMaxVgmFileBytes = std::int64_t{64} << 20;
// How many of its first bytes tell a VGM file ("Vgm ") or a .vgz (gzip's 1F 8B).
inline constexpr std::size_t kVgmSignatureBytes = 4;

// A file refused as a VGM file, or a .vgz that cannot be unpacked: the
// reason, for the caller to put after the file's name.
class VgmFileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Throws VgmFileError unless the file's first bytes start a VGM file or a
// gzip-compressed one.
void CheckVgmFileHead(std::span<const std::uint8_t> head);

// A whole file's bytes as a VGM file's: plain ones as they are, a .vgz
// unpacked. Throws VgmFileError for a damaged or cut .vgz, one that unpacks
// past kMaxVgmFileBytes or one that holds no VGM file.
std::vector<std::uint8_t> UnpackVgmFile(std::vector<std::uint8_t> bytes);

// The caller's file: its first `count` bytes (fewer if it is shorter), and
// the whole of it, at most `maxBytes` (the caller refuses a larger one).
struct VgmFileSource {
  std::function<std::vector<std::uint8_t>(std::size_t count)> head;
  std::function<std::vector<std::uint8_t>(std::int64_t maxBytes)> whole;
};

// The two steps in order: the head checked, then the whole file read and
// unpacked. The source's own errors pass through; refusals are VgmFileError.
std::vector<std::uint8_t> ReadVgmFile(const VgmFileSource& source);

}  // namespace formats
