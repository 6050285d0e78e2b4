// Reading a VGM file's bytes, plain or .vgz: each kind of file gives the
// bytes or its own refusal, and a file with a wrong signature is never read
// whole.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

#include "formats/vgmfile.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// A VGM-looking file: the signature, then `size - 4` bytes of one value.
Bytes VgmLike(std::size_t size, std::uint8_t fill = 0x61) {
  Bytes b(size, fill);
  b[0] = 'V', b[1] = 'g', b[2] = 'm', b[3] = ' ';
  return b;
}

Bytes Gzip(const Bytes& plain) {
  z_stream z{};
  EXPECT_EQ(deflateInit2(&z, 1, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
  Bytes out(deflateBound(&z, plain.size()));
  z.next_in = const_cast<Bytef*>(plain.data());
  z.avail_in = static_cast<uInt>(plain.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

Bytes Head(Bytes b, std::size_t n) {
  b.resize(std::min(n, b.size()));
  return b;
}

TEST(VgmFile, EachKindOfFileGivesItsBytesOrItsRefusal) {
  const Bytes plain = VgmLike(1000);
  const Bytes packed = Gzip(plain);
  // Past the cap by one piece of unpacking, packed small.
  const Bytes bomb = Gzip(VgmLike(static_cast<std::size_t>(formats::kMaxVgmFileBytes) + 70000));
  struct Case {
    const char* name;
    Bytes file;
    Bytes want;         // the bytes, when read
    const char* error;  // else a part of the refusal
    bool readWhole;     // whether the whole file was asked for
  } cases[] = {
      {"plain", plain, plain, nullptr, true},
      {"vgz", packed, plain, nullptr, true},
      {"vgz cut short", Head(packed, packed.size() / 2), {}, "damaged or cut short", true},
      {"vgz bomb", bomb, {}, "unpacks to more than 64 MiB", true},
      {"vgz of no VGM", Gzip(Bytes{'R', 'I', 'F', 'F', ',', ' ', 'n', 'o'}), {}, "holds no VGM file", true},
      {"wrong signature", Bytes{'R', 'I', 'F', 'F', 0, 0, 0, 0}, {}, "not a VGM file", false},
      {"shorter than a signature", Bytes{'V', 'g'}, {}, "not a VGM file", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    bool wholeRead = false;
    const formats::VgmFileSource source{
        [&](std::size_t count) {
          EXPECT_EQ(count, formats::kVgmSignatureBytes);
          return Head(c.file, count);
        },
        [&](std::int64_t maxBytes) {
          EXPECT_EQ(maxBytes, formats::kMaxVgmFileBytes);
          wholeRead = true;
          return c.file;
        }};
    if (c.error == nullptr) {
      EXPECT_EQ(formats::ReadVgmFile(source), c.want);
    } else {
      try {
        formats::ReadVgmFile(source);
        ADD_FAILURE() << "read, expected a refusal";
      } catch (const formats::VgmFileError& e) {
        EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what();
      }
    }
    EXPECT_EQ(wholeRead, c.readWhole);
  }
}

// A .vgz whose first unpacked bytes are no VGM file is refused before the
// rest is unpacked: the refusal comes even when the rest would pass the cap.
TEST(VgmFile, PackedNonVgmIsRefusedBeforeTheCap) {
  Bytes junk(static_cast<std::size_t>(formats::kMaxVgmFileBytes) + 70000, 0);
  try {
    formats::UnpackVgmFile(Gzip(junk));
    ADD_FAILURE() << "unpacked, expected a refusal";
  } catch (const formats::VgmFileError& e) {
    EXPECT_NE(std::string(e.what()).find("holds no VGM file"), std::string::npos) << e.what();
  }
}

}  // namespace
