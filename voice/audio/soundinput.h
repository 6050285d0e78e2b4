// A helper's sound file, opened by the helpers' input rules and read a piece
// at a time: the one way yv_prepare, yv_pitch and yv_quality open theirs.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "voice/audio/audiofile.h"
#include "voice/audio/soundstream.h"

namespace voice {

// The sound file at path (a regular file of at most maxBytes, as
// shell::OpenInputFile takes it) as a stream at `rate`. Throws
// std::runtime_error "<path>: <reason>" when it cannot be opened or is no
// sound file the stream reads.
std::unique_ptr<MonoSoundStream> OpenMonoSoundStream(const std::string& path, double rate,
                                                     std::int64_t maxBytes = kMaxSoundFileBytes);

}  // namespace voice
