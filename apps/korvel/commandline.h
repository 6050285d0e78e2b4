// korvel's command line: converts WAV files as the convert button would.
// Exit status (shell/exitstatus.h): 0 every file converted, 1 at least one
// file refused or failed, 64 bad arguments, 130/143/129 stopped by
// SIGINT/SIGTERM/SIGHUP.
#pragma once

#include <string>
#include <vector>

#include "matcher/convertrun.h"
#include "shell/commandline.h"

namespace korvel {

// Converts each file in turn; several files are named in the messages.
class ConverterCommandLine final : public shell::CommandLine {
 private:
  void Describe(CLI::App& app) override;
  int Run(platform::TerminalPlatform& ui) override;

  std::vector<std::string> wavPaths_;
  matcher::ConvertOptions options_;
};

}  // namespace korvel
