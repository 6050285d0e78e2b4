// The VGM writer as first written, the whole file in one buffer: the
// streamed writer is checked byte for byte against it.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "formats/vgmwriter.h"

namespace literal {

// Overwrites four bytes in place, lowest first; the buffer must already reach at + 3.
inline void Put32(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t v) {
  out[at] = static_cast<std::uint8_t>(v);
  out[at + 1] = static_cast<std::uint8_t>(v >> 8);
  out[at + 2] = static_cast<std::uint8_t>(v >> 16);
  out[at + 3] = static_cast<std::uint8_t>(v >> 24);
}

inline void Append32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  out.resize(out.size() + 4);
  Put32(out, out.size() - 4, v);
}

// Each UTF-16 unit goes out low byte first, and a zero unit ends the string.
inline void AppendString(std::vector<std::uint8_t>& out, const std::string& text) {
  for (char16_t unit : formats::Utf8ToUtf16(text)) {
    out.push_back(static_cast<std::uint8_t>(unit & 0xFF));
    out.push_back(static_cast<std::uint8_t>(unit >> 8));
  }
  out.push_back(0);
  out.push_back(0);
}

inline std::vector<std::uint8_t> BuildVgm(const ym2413::WriteSequence& sequence,
                                   const std::optional<formats::Gd3Tag>& tag) {
  if (sequence.samples % formats::kVgmSamplesPerFrame != 0) {
    throw std::invalid_argument("a VGM file of whole frames only");
  }
  const std::uint64_t frames = sequence.samples / formats::kVgmSamplesPerFrame;
  // Equal times are allowed, but a write at the very end is not: it would fall in no frame, and
  // the loop below would drop it. Falling times would make the unsigned offsets wrap.
  for (std::size_t i = 0; i < sequence.writes.size(); ++i) {
    if (sequence.writes[i].sample >= sequence.samples ||
        (i > 0 && sequence.writes[i].sample < sequence.writes[i - 1].sample)) {
      throw std::invalid_argument("register writes out of time order or past the end");
    }
  }
  std::vector<std::uint8_t> out(formats::kVgmHeaderBytes, 0);
  out[0] = 'V';
  out[1] = 'g';
  out[2] = 'm';
  out[3] = ' ';
  Put32(out, 0x08, formats::kVgmVersion);
  Put32(out, 0x10, formats::kVgmYm2413Clock);
  Put32(out, 0x18, static_cast<std::uint32_t>(frames * formats::kVgmSamplesPerFrame));
  Put32(out, 0x24, 60);
  // Offsets in this header count from their own field, hence the 0x34 taken off here and the 0x14
  // and 4 further down.
  Put32(out, 0x34, formats::kVgmHeaderBytes - 0x34);

  // The wait has a 16-bit operand, low byte first; no caller asks for more than one frame.
  auto wait = [&](std::uint32_t samples) {
    out.push_back(0x61);
    out.push_back(static_cast<std::uint8_t>(samples & 0xFF));
    out.push_back(static_cast<std::uint8_t>(samples >> 8));
  };
  std::size_t next = 0;
  for (std::uint64_t n = 0; n < frames; ++n) {
    const std::uint64_t frameEnd = (n + 1) * formats::kVgmSamplesPerFrame;
    // at is the position reached inside the frame. Writes at offsets 0 and 10 of a 735-sample
    // frame give a write, a wait of 10, a write and a wait of 725.
    std::uint32_t at = 0;
    for (; next < sequence.writes.size() && sequence.writes[next].sample < frameEnd; ++next) {
      const ym2413::TimedWrite& w = sequence.writes[next];
      const auto offset = static_cast<std::uint32_t>(w.sample - n * formats::kVgmSamplesPerFrame);
      if (offset > at) wait(offset - at);
      at = offset;
      out.push_back(0x51);
      out.push_back(w.write.address);
      out.push_back(w.write.data);
    }
    // at is 0 when the frame has no writes or has them all at its start; the whole frame then
    // passes with the one-byte wait.
    if (at > 0) {
      wait(formats::kVgmSamplesPerFrame - at);
    } else {
      out.push_back(0x62);
    }
  }
  out.push_back(0x66);

  // Without a tag the field at 0x14 keeps the zero it was filled with.
  if (tag) {
    const std::size_t gd3 = out.size();
    Put32(out, 0x14, static_cast<std::uint32_t>(gd3 - 0x14));
    // The strings are collected apart because their byte length goes in front of them. A reader
    // tells them by position, so none may be left out or moved.
    std::vector<std::uint8_t> strings;
    AppendString(strings, tag->trackName);
    AppendString(strings, "");
    AppendString(strings, tag->gameName);
    AppendString(strings, "");
    AppendString(strings, tag->systemName);
    AppendString(strings, "");
    AppendString(strings, tag->author);
    AppendString(strings, "");
    AppendString(strings, tag->releaseDate);
    AppendString(strings, tag->creator);
    AppendString(strings, tag->notes);
    out.push_back('G');
    out.push_back('d');
    out.push_back('3');
    out.push_back(' ');
    Append32(out, 0x100);
    Append32(out, static_cast<std::uint32_t>(strings.size()));
    out.insert(out.end(), strings.begin(), strings.end());
  }
  // Has to come last, when the tag is in and the size is final.
  Put32(out, 0x04, static_cast<std::uint32_t>(out.size() - 4));
  return out;
}

}  // namespace literal
