#include "apps/common/vgminput.h"

#include <stdexcept>

#include "formats/vgmfile.h"
#include "shell/inputfile.h"
#include "shell/toolmain.h"

namespace apps {

std::vector<std::uint8_t> ReadVgmInput(const std::string& path) {
  const formats::VgmFileSource source{
      [&](std::size_t count) {
        std::vector<std::uint8_t> head;
        if (std::string reason = shell::ReadInputHead(path, count, &head); !reason.empty()) {
          throw std::runtime_error(path + ": " + reason);
        }
        return head;
      },
      [&](std::int64_t maxBytes) { return shell::ReadInput(path, maxBytes); }};
  try {
    return formats::ReadVgmFile(source);
  } catch (const formats::VgmFileError& e) {
    throw std::runtime_error(path + ": " + e.what());
  }
}

}  // namespace apps
