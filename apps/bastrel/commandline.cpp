#include "apps/bastrel/commandline.h"

#include <CLI/CLI.hpp>

#include "apps/common/threadsoption.h"

namespace bastrel {

void TableBuilderCommandLine::Describe(CLI::App& app) {
  app.description(
      "Builds the YM2413 tone table from a recording of its 16384 tones (a 44-byte\n"
      "header, then 828 16-bit samples per tone) and writes it whole, 64 MiB, to\n"
      "fm_table2.dat in the current folder. Ctrl-C, SIGTERM or SIGHUP stops the run;\n"
      "nothing is written. The table is written beside the earlier one and replaces it\n"
      "only when complete; a device or FIFO (--output /dev/null) is written directly.");
  app.add_option("RECORDING.wav", recordingPath_, "the tone recording (ym2413_tone.wav)")
      ->required();
  app.add_option("--output", options_.outputPath, "where the table is written")
      ->capture_default_str();
  apps::AddThreadsOption(app, &options_.threads, "--threads",
                         "threads that compute tone spectra, this one included; 1 runs no other thread");
}

int TableBuilderCommandLine::Run(platform::TerminalPlatform& ui) {
  return shell::ExitStatus(tonetable::OnBuild(ui, recordingPath_, options_));
}

}  // namespace bastrel
