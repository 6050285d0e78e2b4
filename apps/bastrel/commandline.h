// bastrel's command line: builds the tone table as the build button would.
// Exit status (shell/exitstatus.h): 0 the table written, 1 the recording
// refused or a load or the write failed, 64 bad arguments, 130/143/129
// stopped by SIGINT/SIGTERM/SIGHUP.
#pragma once

#include <string>

#include "shell/commandline.h"
#include "tonetable/buildrun.h"

namespace bastrel {

class TableBuilderCommandLine final : public shell::CommandLine {
 private:
  void Describe(CLI::App& app) override;
  int Run(platform::TerminalPlatform& ui) override;

  std::string recordingPath_;
  tonetable::BuildOptions options_;
};

}  // namespace bastrel
