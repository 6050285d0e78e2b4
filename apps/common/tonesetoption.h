// The option by which the helpers that play or make a tone recording choose
// its tone set.
#pragma once

#include <CLI/CLI.hpp>

#include <string>

#include "voice/recording/recordingvoice.h"

namespace apps {

// Adds --tone-set NAME to app; *set stays the default set unless it is given.
inline void AddToneSetOption(CLI::App& app, const tonerecording::ToneSet** set) {
  *set = &tonerecording::DefaultToneSet();
  std::string names;
  for (const tonerecording::ToneSet* s : tonerecording::ToneSets()) {
    names += (names.empty() ? "" : ", ") + s->name();
  }
  app.add_option_function<std::string>(
         "--tone-set",
         [set](const std::string& name) {
           const tonerecording::ToneSet* found = tonerecording::FindToneSet(name);
           if (found == nullptr) throw CLI::ValidationError("--tone-set", "no tone set named " + name);
           *set = found;
         },
         "the tone set of the recording the table was built from (default: " +
             tonerecording::DefaultToneSet().name() + "; one of " + names + ")")
      ->type_name("NAME");
}

}  // namespace apps
