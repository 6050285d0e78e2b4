#include "voice/files.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace voice {

std::vector<std::uint8_t> ReadFileBytes(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) {
    throw std::runtime_error(path + ": cannot open (" + std::strerror(errno) + ")");
  }
  std::vector<std::uint8_t> bytes;
  std::uint8_t chunk[65536];
  std::size_t got;
  while ((got = std::fread(chunk, 1, sizeof chunk, f)) > 0) {
    bytes.insert(bytes.end(), chunk, chunk + got);
  }
  const bool failed = std::ferror(f) != 0;
  std::fclose(f);
  if (failed) throw std::runtime_error(path + ": read error");
  return bytes;
}

std::string TemporaryPathBeside(const std::string& path) {
  return path + ".tmp" + std::to_string(::getpid());
}

void CommitTemporary(const std::string& temporary, const std::string& path) {
  if (std::rename(temporary.c_str(), path.c_str()) != 0) {
    const std::string reason = std::strerror(errno);
    std::remove(temporary.c_str());
    throw std::runtime_error(path + ": cannot write (" + reason + ")");
  }
}

namespace {

// Writes `bytes` to the temporary file beside `path` and returns its name.
std::string WriteTemporary(const std::string& path, std::span<const std::uint8_t> bytes) {
  const std::string temporary = TemporaryPathBeside(path);
  std::FILE* f = std::fopen(temporary.c_str(), "wb");
  if (f == nullptr) {
    throw std::runtime_error(path + ": cannot write (" + std::strerror(errno) + ")");
  }
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  const bool closed = std::fclose(f) == 0;
  if (!written || !closed) {
    std::remove(temporary.c_str());
    throw std::runtime_error(path + ": write failed (disk full?)");
  }
  return temporary;
}

}  // namespace

void WriteFileAtomically(const std::string& path, std::span<const std::uint8_t> bytes) {
  CommitTemporary(WriteTemporary(path, bytes), path);
}

void WriteFilesAtomically(std::span<const FileContents> files) {
  std::vector<std::string> temporaries;
  try {
    for (const FileContents& f : files) temporaries.push_back(WriteTemporary(f.path, f.bytes));
  } catch (...) {
    for (const std::string& t : temporaries) std::remove(t.c_str());
    throw;
  }
  for (std::size_t i = 0; i < files.size(); ++i) {
    try {
      CommitTemporary(temporaries[i], files[i].path);
    } catch (...) {
      for (std::size_t j = i + 1; j < files.size(); ++j) std::remove(temporaries[j].c_str());
      throw;
    }
  }
}

std::string ReplaceExtension(const std::string& path, const std::string& extension) {
  const std::size_t slash = path.find_last_of('/');
  const std::size_t dot = path.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) {
    return path + extension;
  }
  return path.substr(0, dot) + extension;
}

}  // namespace voice
