// Whole-file reading and all-or-nothing writing for the voice tools.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace voice {

// Reads a whole file; throws std::runtime_error naming the path on failure.
std::vector<std::uint8_t> ReadFileBytes(const std::string& path);

// Writes a file so that it is either complete or untouched: the bytes go to a
// temporary file beside it, which then replaces the target in one rename.
// Throws std::runtime_error naming the path on failure (the temporary file is
// removed and an existing target stays as it was).
void WriteFileAtomically(const std::string& path, std::span<const std::uint8_t> bytes);

// Several files, each complete or untouched: all are written to temporary
// files first and renamed only once every one is written, so that a failure
// before the renames leaves every target as it was.
struct FileContents {
  std::string path;
  std::vector<std::uint8_t> bytes;
};
void WriteFilesAtomically(std::span<const FileContents> files);

// A path beside `path` for a temporary file (same folder, so rename works).
std::string TemporaryPathBeside(const std::string& path);

// Moves a finished temporary file over `path`; on failure removes it and throws.
void CommitTemporary(const std::string& temporary, const std::string& path);

// `path` with its extension (from the last dot after the last slash) replaced
// by `extension` (which includes the dot); appended when there is none.
std::string ReplaceExtension(const std::string& path, const std::string& extension);

}  // namespace voice
