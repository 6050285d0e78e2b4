// korvel: the converter. With arguments, the command line; without, the
// main window.
#include <malloc.h>

#include "apps/korvel/commandline.h"
#include "shell/programmain.h"

#ifdef YV_WITH_QT
#include "apps/korvel/converterapp.h"
#endif

int main(int argc, char** argv) {
  // Every conversion loads the 64 MiB table afresh and frees it at its end.
  // Freed memory is kept for the next file instead of being unmapped and
  // faulted in again, which took a short file a third of its time; the next
  // table lands in the same pages, so the peak does not grow with the files.
  mallopt(M_MMAP_MAX, 0);
  korvel::ConverterCommandLine commandLine;
#ifdef YV_WITH_QT
  return shell::ProgramMain(argc, argv, commandLine, &korvel::theApp);
#else
  return shell::ProgramMain(argc, argv, commandLine, nullptr);
#endif
}
