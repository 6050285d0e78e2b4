#include "apps/korvel/commandline.h"

#include <CLI/CLI.hpp>

#include "apps/common/threadsoption.h"

namespace korvel {

void ConverterCommandLine::Describe(CLI::App& app) {
  app.description(
      "Converts a 44100 Hz mono 16-bit WAV file and its pitch track (the same name\n"
      "with .dat) into per-frame YM2413 tone choices, written to the same name with\n"
      ".bin. Several files are converted one after another; Ctrl-C, SIGTERM or SIGHUP\n"
      "stops the run, and a stopped run writes nothing. Exit status 1 when some file\n"
      "was refused or failed, 0 when all were converted.");
  app.add_option("FILE.wav", wavPaths_, "WAV files to convert")->required();
  app.add_option("--table", options_.tablePath, "the tone table to match against")
      ->capture_default_str();
  apps::AddThreadsOption(app, &options_.threads, "--threads",
                         "threads that analyse and search frames, this one included; 1 runs no other thread");
}

int ConverterCommandLine::Run(platform::TerminalPlatform& ui) {
  bool anyFailed = false;
  for (const std::string& path : wavPaths_) {
    // A Ctrl-C that no run took (it came while a run was loading and the run
    // then never ticked) still ends the program before the next file.
    if (closed() || platform::TerminalPlatform::InterruptPending()) return shell::kExitCancelled;
    if (wavPaths_.size() > 1) ui.SetSubject(path);
    const int status = shell::ExitStatus(matcher::OnConvert(ui, path, options_));
    if (status == shell::kExitCancelled) return status;
    if (status != shell::kExitSuccess) anyFailed = true;
  }
  return anyFailed ? shell::kExitFailure : shell::kExitSuccess;
}

}  // namespace korvel
