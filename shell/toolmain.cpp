#include "shell/toolmain.h"

#include <CLI/CLI.hpp>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <system_error>

#include "platform/terminal/terminal_platform.h"
#include "shell/inputfile.h"
#include "shell/safewrite.h"
#include "shell/stopsignals.h"

namespace shell {

int ToolMain(CLI::App& app, int argc, char** argv, const std::function<int()>& body) {
  const std::string title = platform::TitleFromArgv0(argc > 0 ? argv[0] : nullptr);
  IgnoreFileSizeSignal();
  EndOnStopSignals(title.c_str());
  app.name(title);
  app.footer(kExitStatusHelp);
  try {
    app.parse(argc, argv);
  } catch (const CLI::Success& e) {
    return app.exit(e);  // --help: the help on standard output, status 0
  } catch (const CLI::ParseError& e) {
    app.exit(e, std::cerr, std::cerr);
    return kExitUsage;
  }
  try {
    return body();
  } catch (const std::bad_alloc&) {
    std::fflush(stdout);
    std::fprintf(stderr, "%s: not enough memory\n", title.c_str());
    return kExitFailure;
  } catch (const std::system_error& e) {
    std::fflush(stdout);
    // std::thread's way of saying there is no memory for another stack.
    const bool noThread = e.code() == std::errc::resource_unavailable_try_again;
    std::fprintf(stderr, "%s: %s\n", title.c_str(), noThread ? "not enough memory to start a thread" : e.what());
    return kExitFailure;
  } catch (const std::exception& e) {
    std::fflush(stdout);
    std::fprintf(stderr, "%s: %s\n", title.c_str(), e.what());
    return kExitFailure;
  }
}

std::vector<std::uint8_t> ReadInput(const std::string& path, std::int64_t maxBytes) {
  std::vector<std::uint8_t> bytes;
  if (std::string reason = ReadInputFile(path, maxBytes, &bytes); !reason.empty()) {
    throw std::runtime_error(path + ": " + reason);
  }
  return bytes;
}

void RefuseOutputsOverInputs(const std::vector<std::string>& outputs,
                             const std::vector<std::string>& inputs) {
  for (std::size_t i = 0; i < outputs.size(); ++i) {
    if (outputs[i].empty()) continue;
    for (const std::string& input : inputs) {
      if (!input.empty() && SameFile(outputs[i], input)) {
        throw std::runtime_error(outputs[i] + ": is the input " + input +
                                 "; writing it would destroy it");
      }
    }
    for (std::size_t j = i + 1; j < outputs.size(); ++j) {
      if (outputs[i] == outputs[j] || SameFile(outputs[i], outputs[j])) {
        throw std::runtime_error(outputs[i] + ": named for two outputs");
      }
    }
  }
}

std::FILE* ReportStream(std::initializer_list<std::string> outputs) {
  struct stat out;
  if (::fstat(STDOUT_FILENO, &out) != 0) return stdout;
  for (const std::string& path : outputs) {
    struct stat st;
    if (!path.empty() && ::stat(path.c_str(), &st) == 0 && st.st_dev == out.st_dev && st.st_ino == out.st_ino) {
      return stderr;
    }
  }
  return stdout;
}

std::string ReplaceExtension(const std::string& path, const std::string& extension) {
  const std::size_t slash = path.find_last_of('/');
  const std::size_t dot = path.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) {
    return path + extension;
  }
  return path.substr(0, dot) + extension;
}

Outputs::Outputs() = default;
Outputs::~Outputs() = default;

void Outputs::Add(std::string path, std::vector<std::uint8_t> bytes) {
  files_.emplace_back(std::move(path), std::move(bytes));
}

void Outputs::Commit() {
  OutputSet set;
  for (const auto& [path, bytes] : files_) {
    if (std::string reason = set.Stage(path, bytes); !reason.empty()) {
      throw std::runtime_error("cannot write " + path + ": " + reason);
    }
  }
  if (std::string reason = set.Commit(); !reason.empty()) {
    throw std::runtime_error("cannot write " +
                             (files_.size() == 1 ? files_[0].first : std::string("the outputs")) +
                             ": " + reason);
  }
}

StreamedOutput::StreamedOutput(std::string path, std::span<const std::uint8_t> first)
    : set_(std::make_unique<OutputSet>()) {
  AddFile(std::move(path), first);
}

StreamedOutput::~StreamedOutput() = default;

std::size_t StreamedOutput::AddFile(std::string path, std::span<const std::uint8_t> first) {
  files_.push_back(std::make_unique<File>(File{std::move(path), {first.begin(), first.end()}}));
  const File& f = *files_.back();
  if (std::string reason = set_->Stage(f.path, f.first); !reason.empty()) {
    throw std::runtime_error("cannot write " + f.path + ": " + reason);
  }
  return files_.size() - 1;
}

void StreamedOutput::Append(std::span<const std::uint8_t> bytes) { Append(0, bytes); }

void StreamedOutput::Append(std::size_t file, std::span<const std::uint8_t> bytes) {
  if (std::string reason = set_->AppendTo(file, bytes); !reason.empty()) {
    throw std::runtime_error("cannot write " +
                             (file < files_.size() ? files_[file]->path : std::string("the outputs")) + ": " +
                             reason);
  }
}

void StreamedOutput::Commit() {
  if (std::string reason = set_->Commit(); !reason.empty()) {
    throw std::runtime_error("cannot write " +
                             (files_.size() == 1 ? files_[0]->path : std::string("the outputs")) + ": " +
                             reason);
  }
}

std::function<void(std::span<const std::uint8_t>)> StreamInto(std::unique_ptr<StreamedOutput>* outputs,
                                                               std::string path) {
  return [outputs, path = std::move(path), file = std::optional<std::size_t>()](
             std::span<const std::uint8_t> bytes) mutable {
    if (file) {
      (*outputs)->Append(*file, bytes);
    } else if (*outputs) {
      file = (*outputs)->AddFile(path, bytes);
    } else {
      *outputs = std::make_unique<StreamedOutput>(path, bytes);
      file = 0;
    }
  };
}

}  // namespace shell
