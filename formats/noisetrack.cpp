#include "formats/noisetrack.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

#include "formats/pitchtrack.h"

namespace formats {
namespace {

constexpr std::uint8_t kMagic[4] = {'Y', 'V', 'N', 'S'};
constexpr std::uint8_t kNoiseFlag = 0x01;

void Put16(std::uint8_t* p, std::uint16_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}
std::uint16_t Get16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
std::uint32_t Get32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) |
         (std::uint32_t{p[3]} << 24);
}

void PutLevel(std::uint8_t* p, double db) {
  const double clamped = std::clamp(db, kNoiseFloorDb, kNoiseCeilingDb);
  Put16(p, static_cast<std::uint16_t>(static_cast<std::int16_t>(std::lround(clamped * 100.0))));
}

double GetLevel(const std::uint8_t* p, std::size_t frame) {
  const auto centi = static_cast<std::int16_t>(Get16(p));
  if (centi < kNoiseFloorDb * 100 || centi > kNoiseCeilingDb * 100) {
    throw std::runtime_error("noise track: frame " + std::to_string(frame) + " has level " +
                             std::to_string(centi / 100.0) + " dB, outside " +
                             std::to_string(static_cast<int>(kNoiseFloorDb)) + ".." +
                             std::to_string(static_cast<int>(kNoiseCeilingDb)) + " dB");
  }
  return centi / 100.0;
}

// The onset in whole units, within the frame.
int OnsetUnits(int samples) {
  return std::clamp(samples, 0, kFrameSamples - 1) / kNoiseOnsetUnit;
}

}  // namespace

std::vector<std::uint8_t> EncodeNoiseTrack(std::span<const NoiseFrame> frames) {
  std::vector<std::uint8_t> bytes(kNoiseHeaderBytes + frames.size() * kNoiseRecordBytes, 0);
  std::copy(std::begin(kMagic), std::end(kMagic), bytes.begin());
  Put16(&bytes[4], kNoiseVersion);
  Put16(&bytes[6], kNoiseBands);
  const auto n = static_cast<std::uint32_t>(frames.size());
  for (int i = 0; i < 4; ++i) bytes[8 + i] = static_cast<std::uint8_t>(n >> (8 * i));
  Put16(&bytes[12], kNoiseRecordBytes);
  for (std::size_t f = 0; f < frames.size(); ++f) {
    std::uint8_t* r = &bytes[kNoiseHeaderBytes + f * kNoiseRecordBytes];
    r[0] = frames[f].noise ? kNoiseFlag : 0;
    if (frames[f].noise) r[1] = static_cast<std::uint8_t>(OnsetUnits(frames[f].onset));
    PutLevel(r + 2, frames[f].levelDb);
    for (int b = 0; b < kNoiseBands; ++b) PutLevel(r + 4 + 2 * b, frames[f].bandDb[b]);
    for (int k = 0; k < kHarmonicPeaks; ++k) {
      const HarmonicPeak& peak = frames[f].peaks[static_cast<std::size_t>(k)];
      std::uint8_t* q = r + kNoiseRecordBytesVersion1 + 4 * k;
      const bool present = peak.harmonic > 0;
      q[0] = static_cast<std::uint8_t>(present ? std::min(peak.harmonic, 255) : 0);
      PutLevel(q + 2, present ? peak.levelDb : kNoiseFloorDb);
    }
  }
  return bytes;
}

std::vector<NoiseFrame> DecodeNoiseTrack(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < kNoiseHeaderBytes || !std::equal(std::begin(kMagic), std::end(kMagic), bytes.begin())) {
    throw std::runtime_error("not a noise track (no \"YVNS\" header)");
  }
  const std::uint16_t version = Get16(&bytes[4]);
  if (version < 1 || version > kNoiseVersion) {
    throw std::runtime_error("noise track version " + std::to_string(version) +
                             " is not supported (this program reads versions 1 to " +
                             std::to_string(kNoiseVersion) + ")");
  }
  const int expectedRecord = version == 1 ? kNoiseRecordBytesVersion1 : kNoiseRecordBytes;
  const std::uint16_t bands = Get16(&bytes[6]);
  const std::uint16_t recordBytes = Get16(&bytes[12]);
  if (Get16(&bytes[14]) != 0) {
    throw std::runtime_error("noise track: the reserved header bytes 14-15 are set (they must be zero)");
  }
  if (bands != kNoiseBands || recordBytes != expectedRecord) {
    throw std::runtime_error("noise track: " + std::to_string(bands) + " bands in " +
                             std::to_string(recordBytes) + "-byte records; this program reads " +
                             "version " + std::to_string(version) + " as 8 bands in " +
                             std::to_string(expectedRecord) + "-byte records");
  }
  const std::uint64_t frames = Get32(&bytes[8]);
  const std::uint64_t expected = kNoiseHeaderBytes + frames * static_cast<std::uint64_t>(expectedRecord);
  if (bytes.size() != expected) {
    throw std::runtime_error("noise track: " + std::to_string(frames) + " frames need " +
                             std::to_string(expected) + " bytes, the file has " +
                             std::to_string(bytes.size()) +
                             (bytes.size() < expected ? " (cut short)" : ""));
  }
  std::vector<NoiseFrame> out(static_cast<std::size_t>(frames));
  for (std::size_t f = 0; f < out.size(); ++f) {
    const std::uint8_t* r = &bytes[kNoiseHeaderBytes + f * static_cast<std::size_t>(expectedRecord)];
    if ((r[0] & ~kNoiseFlag) != 0) {
      throw std::runtime_error("noise track: frame " + std::to_string(f) +
                               " has unknown flags set");
    }
    out[f].noise = (r[0] & kNoiseFlag) != 0;
    if (r[1] != 0) {
      if (version < 3) {
        throw std::runtime_error("noise track: frame " + std::to_string(f) +
                                 " has its reserved byte 1 set (an onset needs version 3)");
      }
      if (!out[f].noise || r[1] >= (kFrameSamples + kNoiseOnsetUnit - 1) / kNoiseOnsetUnit) {
        throw std::runtime_error("noise track: frame " + std::to_string(f) + " has onset " +
                                 std::to_string(r[1]) +
                                 (out[f].noise ? ", beyond the frame" : ", yet is no noise frame"));
      }
      out[f].onset = r[1] * kNoiseOnsetUnit;
    }
    out[f].levelDb = GetLevel(r + 2, f);
    for (int b = 0; b < kNoiseBands; ++b) out[f].bandDb[b] = GetLevel(r + 4 + 2 * b, f);
    if (version == 1) continue;
    for (int k = 0; k < kHarmonicPeaks; ++k) {
      const std::uint8_t* q = r + kNoiseRecordBytesVersion1 + 4 * k;
      HarmonicPeak& peak = out[f].peaks[static_cast<std::size_t>(k)];
      peak.harmonic = q[0];
      peak.levelDb = GetLevel(q + 2, f);
      auto refuse = [&](const std::string& why) {
        throw std::runtime_error("noise track: frame " + std::to_string(f) + ", harmonic entry " +
                                 std::to_string(k) + ": " + why);
      };
      if (q[1] != 0) refuse("a reserved byte is set");
      if (peak.harmonic == 0 && peak.levelDb != kNoiseFloorDb) refuse("no harmonic, yet a level");
      if (peak.harmonic != 0 && out[f].noise) refuse("a noise frame has no harmonics");
      for (int j = 0; j < k; ++j) {
        if (peak.harmonic != 0 && out[f].peaks[static_cast<std::size_t>(j)].harmonic == peak.harmonic) {
          refuse("harmonic " + std::to_string(peak.harmonic) + " is listed twice");
        }
      }
    }
  }
  return out;
}

void WriteNoiseTrack(std::span<const NoiseFrame> frames,
                     const std::function<void(std::span<const std::uint8_t>)>& put, std::size_t pieceFrames) {
  // Records stand alone after the header, so the file is its pieces' records
  // (encoded by the one encoder) behind the header of the whole.
  std::vector<std::uint8_t> header = EncodeNoiseTrack({});
  const auto n = static_cast<std::uint32_t>(frames.size());
  for (int i = 0; i < 4; ++i) header[8 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(n >> (8 * i));
  put(header);
  pieceFrames = std::max<std::size_t>(pieceFrames, 1);
  for (std::size_t from = 0; from < frames.size(); from += pieceFrames) {
    const std::vector<std::uint8_t> bytes =
        EncodeNoiseTrack(frames.subspan(from, std::min(pieceFrames, frames.size() - from)));
    put(std::span(bytes).subspan(kNoiseHeaderBytes));
  }
}

}  // namespace formats
