#include "formats/vgmfile.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace formats {
namespace {

constexpr const char* kMaxVgmText = "64 MiB";

bool IsGzip(std::span<const std::uint8_t> bytes) {
  return bytes.size() >= 2 && bytes[0] == 0x1F && bytes[1] == 0x8B;
}
bool IsVgm(std::span<const std::uint8_t> bytes) {
  return bytes.size() >= 4 && std::memcmp(bytes.data(), "Vgm ", 4) == 0;
}

std::vector<std::uint8_t> Gunzip(const std::vector<std::uint8_t>& packed) {
  z_stream z{};
  // 16 + MAX_WBITS: a gzip header and trailer, not a bare zlib stream.
  if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK) throw VgmFileError("zlib: cannot start");
  std::vector<std::uint8_t> out;
  z.next_in = const_cast<Bytef*>(packed.data());
  // The whole file is at most kMaxVgmFileBytes, well within zlib's uInt.
  z.avail_in = static_cast<uInt>(packed.size());
  int status = Z_OK;
  while (status == Z_OK) {
    const std::size_t used = out.size();
    if (used >= static_cast<std::size_t>(kMaxVgmFileBytes)) {
      inflateEnd(&z);
      throw VgmFileError(std::string("the compressed file unpacks to more than ") + kMaxVgmText +
                         ", more than a VGM file for the YM2413 holds");
    }
    const std::size_t piece = std::min<std::size_t>(65536, kMaxVgmFileBytes - used);
    out.resize(used + piece);
    z.next_out = out.data() + used;
    z.avail_out = static_cast<uInt>(piece);
    status = inflate(&z, Z_NO_FLUSH);
    out.resize(used + (piece - z.avail_out));
    if (status == Z_BUF_ERROR && z.avail_in == 0) break;
    // Unpacked this far without a VGM header: no need to unpack the rest.
    if (out.size() >= 4 && !IsVgm(out)) break;
  }
  inflateEnd(&z);
  if (out.size() >= 4 && !IsVgm(out)) {
    throw VgmFileError("refused: the compressed file holds no VGM file (no \"Vgm \" at its start)");
  }
  if (status != Z_STREAM_END) throw VgmFileError("the gzip-compressed file is damaged or cut short");
  return out;
}

}  // namespace

void CheckVgmFileHead(std::span<const std::uint8_t> head) {
  if (!IsVgm(head) && !IsGzip(head)) {
    throw VgmFileError("refused: not a VGM file (it does not start with \"Vgm \" "
                       "nor is it gzip-compressed)");
  }
}

std::vector<std::uint8_t> UnpackVgmFile(std::vector<std::uint8_t> bytes) {
  if (IsGzip(bytes)) return Gunzip(bytes);
  return bytes;
}

std::vector<std::uint8_t> ReadVgmFile(const VgmFileSource& source) {
  // The signature first: a file that is neither VGM nor gzip is not read whole.
  CheckVgmFileHead(source.head(kVgmSignatureBytes));
  return UnpackVgmFile(source.whole(kMaxVgmFileBytes));
}

}  // namespace formats
