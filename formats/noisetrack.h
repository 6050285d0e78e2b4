// The unvoiced-sound track (".noise"): what the input holds in the frames
// its pitch track calls unvoiced, so that the chip can play them as noise.
// yv_pitch writes it beside the pitch track; the preview and the VGM export
// read it when it is there.
//
// Layout (all integers little-endian):
//   bytes 0-3    "YVNS"
//   bytes 4-5    version, 3 (version 1 files, without the harmonics, and
//                version 2 files, without the onsets, are read too)
//   bytes 6-7    band count, kNoiseBands (8)
//   bytes 8-11   frame count N (frames of 735 samples, as in the pitch track)
//   bytes 12-13  record size, kNoiseRecordBytes (32; 20 in version 1)
//   bytes 14-15  zero
//   then N records, record n for frame n:
//     byte 0     flags: bit 0 set = a noise frame (the pitch track calls it
//                unvoiced and it is audible); the other bits are zero
//     byte 1     (version 3) the onset: where within the frame the noise
//                begins, in units of kNoiseOnsetUnit samples, below
//                kFrameSamples / kNoiseOnsetUnit; non-zero only in a noise
//                frame (a stop's burst out of its closure); zero before
//                version 3
//     bytes 2-3  the frame's level, signed 16-bit, 1/100 dB
//     bytes 4-19 the level in each band of kNoiseBandEdgesHz, same unit
//     bytes 20-31 (version 2) kHarmonicPeaks harmonics of a voiced frame,
//                4 bytes each: the harmonic's number h (1..255) of the
//                pitch track's pitch, a zero byte, its level (same unit:
//                the power of h and its two neighbours, the formant's).
//                Number 0 is no harmonic; its level reads kNoiseFloorDb.
// Levels are dB relative to a full-scale sine (a sine that peaks at full
// scale reads 0 dB) over a Hann window of the frame's 735 samples; the
// frame's level counts every component from 50 Hz up. Digital silence reads
// kNoiseFloorDb; no level may lie outside kNoiseFloorDb..kNoiseCeilingDb.
// Every frame carries its levels, voiced ones too (the preview uses them to
// set the noise's level relative to the voice). The harmonics are the
// strongest peaks of a voiced frame's harmonics between kHarmonicLowHz and
// kHarmonicHighHz (the second and third formants, which the chip's tones
// render weakly): a noise frame has none, and a frame lists each number once.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace formats {

inline constexpr int kNoiseBands = 8;
// Band b spans [edge b, edge b + 1) hertz.
inline constexpr std::array<double, kNoiseBands + 1> kNoiseBandEdgesHz = {
    100, 1000, 2000, 3000, 4500, 6000, 8000, 11000, 16000};
inline constexpr int kHarmonicPeaks = 3;
inline constexpr double kHarmonicLowHz = 1000.0;
inline constexpr double kHarmonicHighHz = 4500.0;
inline constexpr int kNoiseHeaderBytes = 16;
inline constexpr int kNoiseRecordBytesVersion1 = 4 + 2 * kNoiseBands;
inline constexpr int kNoiseRecordBytes = kNoiseRecordBytesVersion1 + 4 * kHarmonicPeaks;
inline constexpr std::uint16_t kNoiseVersion = 3;
inline constexpr int kNoiseOnsetUnit = 4;
inline constexpr double kNoiseFloorDb = -150.0;
inline constexpr double kNoiseCeilingDb = 10.0;

struct HarmonicPeak {
  int harmonic = 0;  // of the pitch track's pitch; 0: none
  double levelDb = kNoiseFloorDb;
  bool operator==(const HarmonicPeak&) const = default;
};

struct NoiseFrame {
  bool noise = false;  // unvoiced and audible: play it as noise
  double levelDb = kNoiseFloorDb;
  std::array<double, kNoiseBands> bandDb{};
  std::array<HarmonicPeak, kHarmonicPeaks> peaks{};  // voiced frames only
  // Samples into the frame where the noise begins (a multiple of
  // kNoiseOnsetUnit; noise frames only): a burst rarely starts on a frame.
  int onset = 0;
  bool operator==(const NoiseFrame&) const = default;
};

// The file's bytes (version 3). Levels are rounded to 1/100 dB and clamped
// to the floor and ceiling; an absent harmonic's level is written as the
// floor.
std::vector<std::uint8_t> EncodeNoiseTrack(std::span<const NoiseFrame> frames);

// The same bytes a piece at a time, for a track written as it is made
// rather than held beside its frames: put gets the header alone, then the
// records of at most pieceFrames frames at a time, in order.
void WriteNoiseTrack(std::span<const NoiseFrame> frames,
                     const std::function<void(std::span<const std::uint8_t>)>& put,
                     std::size_t pieceFrames = 4096);

// The frames of a file (of version 1, 2 or 3). Throws std::runtime_error with
// a message for the user when the bytes are not such a file: wrong
// signature, version, band count or record size, a length that does not
// match the frame count, set reserved bits or bytes, a level out of range,
// or harmonics that break the rules above.
std::vector<NoiseFrame> DecodeNoiseTrack(std::span<const std::uint8_t> bytes);

}  // namespace formats
