#include "formats/vgmwriter.h"

#include <algorithm>
#include <limits>
#include <cstdint>
#include <stdexcept>

namespace formats {
namespace {

void Put32(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t v) {
  out[at] = static_cast<std::uint8_t>(v);
  out[at + 1] = static_cast<std::uint8_t>(v >> 8);
  out[at + 2] = static_cast<std::uint8_t>(v >> 16);
  out[at + 3] = static_cast<std::uint8_t>(v >> 24);
}

void Append32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  out.resize(out.size() + 4);
  Put32(out, out.size() - 4, v);
}

void AppendString(std::vector<std::uint8_t>& out, const std::string& text) {
  for (char16_t unit : Utf8ToUtf16(text)) {
    out.push_back(static_cast<std::uint8_t>(unit & 0xFF));
    out.push_back(static_cast<std::uint8_t>(unit >> 8));
  }
  out.push_back(0);
  out.push_back(0);
}

}  // namespace

std::u16string Utf8ToUtf16(const std::string& text) {
  std::u16string out;
  std::size_t i = 0;
  while (i < text.size()) {
    const auto b = static_cast<unsigned char>(text[i]);
    int length = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
    char32_t cp = length == 1 ? b : length == 2 ? (b & 0x1F) : length == 3 ? (b & 0x0F) : (b & 0x07);
    bool valid = length > 0 && i + static_cast<std::size_t>(length) <= text.size();
    for (int k = 1; valid && k < length; ++k) {
      const auto c = static_cast<unsigned char>(text[i + static_cast<std::size_t>(k)]);
      if ((c >> 6) != 2) valid = false;
      cp = (cp << 6) | (c & 0x3F);
    }
    if (!valid || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
      out.push_back(u'\uFFFD');
      ++i;
      continue;
    }
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
    i += static_cast<std::size_t>(length);
  }
  return out;
}

namespace {

// Frame n's commands, from the write `*next` on (left at the first write of
// a later frame).
void AppendFrame(const ym2413::WriteSequence& sequence, std::uint64_t n, std::size_t* next,
                 std::vector<std::uint8_t>& out) {
  auto wait = [&](std::uint32_t samples) {
    out.push_back(0x61);
    out.push_back(static_cast<std::uint8_t>(samples & 0xFF));
    out.push_back(static_cast<std::uint8_t>(samples >> 8));
  };
  const std::uint64_t frameEnd = (n + 1) * kVgmSamplesPerFrame;
  std::uint32_t at = 0;
  for (; *next < sequence.writes.size() && sequence.writes[*next].sample < frameEnd; ++*next) {
    const ym2413::TimedWrite& w = sequence.writes[*next];
    const auto offset = static_cast<std::uint32_t>(w.sample - n * kVgmSamplesPerFrame);
    if (offset > at) wait(offset - at);
    at = offset;
    out.push_back(0x51);
    out.push_back(w.write.address);
    out.push_back(w.write.data);
  }
  if (at > 0) {
    wait(kVgmSamplesPerFrame - at);
  } else {
    out.push_back(0x62);
  }
}

std::vector<std::uint8_t> Gd3Block(const Gd3Tag& tag) {
  std::vector<std::uint8_t> strings;
  AppendString(strings, tag.trackName);
  AppendString(strings, "");
  AppendString(strings, tag.gameName);
  AppendString(strings, "");
  AppendString(strings, tag.systemName);
  AppendString(strings, "");
  AppendString(strings, tag.author);
  AppendString(strings, "");
  AppendString(strings, tag.releaseDate);
  AppendString(strings, tag.creator);
  AppendString(strings, tag.notes);
  std::vector<std::uint8_t> out = {'G', 'd', '3', ' '};
  Append32(out, 0x100);
  Append32(out, static_cast<std::uint32_t>(strings.size()));
  out.insert(out.end(), strings.begin(), strings.end());
  return out;
}

}  // namespace

void WriteVgm(const ym2413::WriteSequence& sequence, const std::optional<Gd3Tag>& tag,
              const std::function<void(std::span<const std::uint8_t>)>& put, std::size_t pieceBytes) {
  if (sequence.samples % kVgmSamplesPerFrame != 0) {
    throw std::invalid_argument("a VGM file of whole frames only");
  }
  const std::uint64_t frames = sequence.samples / kVgmSamplesPerFrame;
  for (std::size_t i = 0; i < sequence.writes.size(); ++i) {
    if (sequence.writes[i].sample >= sequence.samples ||
        (i > 0 && sequence.writes[i].sample < sequence.writes[i - 1].sample)) {
      throw std::invalid_argument("register writes out of time order or past the end");
    }
  }
  pieceBytes = std::max<std::size_t>(pieceBytes, 1);
  std::vector<std::uint8_t> piece;
  piece.reserve(pieceBytes + 64);

  // The header's offsets come before the commands they count: a first pass
  // encodes the commands only to count them (the target may be a pipe, which
  // takes no header written last).
  // Every frame's commands, given to take in pieces of about pieceBytes;
  // the last, shorter piece is left in `piece`.
  auto commands = [&](const auto& take) {
    std::size_t next = 0;
    for (std::uint64_t n = 0; n < frames; ++n) {
      AppendFrame(sequence, n, &next, piece);
      if (piece.size() >= pieceBytes) {
        take(piece);
        piece.clear();
      }
    }
  };
  std::uint64_t commandBytes = 1;  // the end command
  commands([&](std::span<const std::uint8_t> bytes) { commandBytes += bytes.size(); });
  commandBytes += piece.size();
  piece.clear();
  const std::vector<std::uint8_t> gd3 = tag ? Gd3Block(*tag) : std::vector<std::uint8_t>();
  const std::uint64_t fileBytes = kVgmHeaderBytes + commandBytes + gd3.size();
  if (fileBytes - 4 > std::numeric_limits<std::uint32_t>::max()) throw std::invalid_argument("too long for a VGM file's 32-bit offsets");

  std::vector<std::uint8_t> header(kVgmHeaderBytes, 0);
  header[0] = 'V';
  header[1] = 'g';
  header[2] = 'm';
  header[3] = ' ';
  Put32(header, 0x04, static_cast<std::uint32_t>(fileBytes - 4));
  Put32(header, 0x08, kVgmVersion);
  Put32(header, 0x10, kVgmYm2413Clock);
  if (tag) Put32(header, 0x14, static_cast<std::uint32_t>(kVgmHeaderBytes + commandBytes - 0x14));
  Put32(header, 0x18, static_cast<std::uint32_t>(frames * kVgmSamplesPerFrame));
  Put32(header, 0x24, 60);
  Put32(header, 0x34, kVgmHeaderBytes - 0x34);
  put(header);

  commands(put);
  piece.push_back(0x66);
  put(piece);
  if (!gd3.empty()) put(gd3);
}

std::vector<std::uint8_t> BuildVgm(const ym2413::WriteSequence& sequence,
                                   const std::optional<Gd3Tag>& tag) {
  std::vector<std::uint8_t> out;
  WriteVgm(sequence, tag, [&out](std::span<const std::uint8_t> bytes) {
    out.insert(out.end(), bytes.begin(), bytes.end());
  });
  return out;
}

}  // namespace formats
