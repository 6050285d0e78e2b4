#include "voice/audio/soundinput.h"

#include <stdexcept>

#include "shell/inputfile.h"

namespace voice {

std::unique_ptr<MonoSoundStream> OpenMonoSoundStream(const std::string& path, double rate,
                                                     std::int64_t maxBytes) {
  int fd = -1;
  if (std::string why = shell::OpenInputFile(path, maxBytes, &fd); !why.empty()) {
    throw std::runtime_error(path + ": " + why);
  }
  return std::make_unique<MonoSoundStream>(fd, path, rate);  // the stream closes fd, even when it throws
}

}  // namespace voice
