#include "shell/programmain.h"

#include <iostream>

#include "platform/terminal/terminal_platform.h"
#include "shell/stopsignals.h"

namespace shell {

int ProgramMain(int argc, char** argv, CommandLine& commandLine, DialogProgram* dialog) {
  IgnoreFileSizeSignal();
  if (argc >= 2) return commandLine.Main(argc, argv);
  if (dialog != nullptr) {
    if (dialog->HasDisplay()) {
      // The dialogs take their stop requests from their windows; a signal
      // ends them, leaving no half-written file.
      EndOnStopSignals(nullptr);
      return dialog->Run(argc, argv);
    }
    std::cerr << platform::TitleFromArgv0(argv[0])
              << ": no display to open the dialog on (DISPLAY is not set); "
                 "with arguments it works on the command line.\n";
  }
  return commandLine.ShowUsage(argv[0]);
}

}  // namespace shell
