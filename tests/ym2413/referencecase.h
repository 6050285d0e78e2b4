// A register case of the reference data, rendered by us as yv_render plays
// it, beside the reference's own rendering of it.
#pragma once

#include <cstdint>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "formats/vgmreader.h"
#include "voice/audio/audiofile.h"
#include "ym2413/playback.h"

namespace ym2413_test {

struct ReferenceCase {
  std::vector<float> ours, reference;
};

inline std::vector<std::uint8_t> ReadReferenceFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot open " + path);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The case NAME of cases/ (its VGM played once, 44100 Hz) and reference/.
inline ReferenceCase RenderReferenceCase(const std::string& name) {
  const std::string base = YV_YM2413_REFERENCE;
  const formats::VgmSong song = formats::ReadVgm(ReadReferenceFile(base + "/cases/" + name + ".vgm"));
  const ym2413::WriteSequence sequence = formats::Unroll(song, 0);
  ReferenceCase c;
  c.ours = ym2413::RenderWrites(sequence.writes, sequence.samples, song.ym2413Clock, 44100.0);
  c.reference =
      voice::DecodeMonoAudio(ReadReferenceFile(base + "/reference/" + name + ".wav"), name).samples;
  return c;
}

}  // namespace ym2413_test
