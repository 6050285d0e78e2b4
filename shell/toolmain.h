// The common frame of the helper programs (the yv_* tools and
// make_tone_recording): one exit-status convention, one way with signals,
// inputs read whole within a bound, and outputs written all or none through
// the one writer. Failures are exceptions whose text the frame prints as
// "<program>: <text>" before it exits with status 1.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "shell/exitstatus.h"

namespace CLI {
class App;
}

namespace shell {

class OutputSet;

// Runs a helper: SIGXFSZ ignored, SIGINT/SIGTERM/SIGHUP end it without a
// half-written file (shell/stopsignals.h); app parsed, its help ending with
// the exit statuses (--help: the help on standard output, status 0; bad
// usage: the error on standard error, kExitUsage); then body. An exception
// from body is printed and gives kExitFailure. Returns the exit status.
int ToolMain(CLI::App& app, int argc, char** argv, const std::function<int()>& body);

// An input read whole, regular files only, at most maxBytes; throws
// std::runtime_error "<path>: <reason>".
std::vector<std::uint8_t> ReadInput(const std::string& path, std::int64_t maxBytes);

// Throws std::runtime_error when an output names the same existing file as
// an input (device and inode, links followed), or two outputs name one file.
// Empty names are skipped. Called before anything is read.
void RefuseOutputsOverInputs(const std::vector<std::string>& outputs,
                             const std::vector<std::string>& inputs);

// Where a helper prints what it did (its summary line, figures): standard
// output, unless one of outputs is the file standard output goes to
// (-o /dev/stdout, /dev/fd/1, the file it is redirected to); then standard
// error, so that the summary never lands inside the written file.
std::FILE* ReportStream(std::initializer_list<std::string> outputs);

// path with its extension (from the last dot after the last slash) replaced
// by extension (which includes the dot); appended when there is none.
std::string ReplaceExtension(const std::string& path, const std::string& extension);

// The files a helper writes, kept until all are made and then written all or
// none: Add keeps the bytes, Commit stages every file beside its target and
// only then puts them in place. Throws std::runtime_error
// "cannot write <path>: <reason>" with nothing replaced.
class Outputs {
 public:
  Outputs();
  ~Outputs();
  void Add(std::string path, std::vector<std::uint8_t> bytes);
  void Commit();

 private:
  std::vector<std::pair<std::string, std::vector<std::uint8_t>>> files_;
};

// One file made a piece at a time, too long to hold (a long rendering): the
// pieces go to the temporary file as they come, and Commit puts it in place
// (or, for a device or FIFO, the pieces go straight to it). Destroyed before
// Commit, it removes the temporary file: nothing is replaced. Throws
// std::runtime_error "cannot write <path>: <reason>". AddFile makes further
// files of the same set, side by side: Commit puts them all in place or none.
class StreamedOutput {
 public:
  StreamedOutput(std::string path, std::span<const std::uint8_t> first);
  ~StreamedOutput();
  void Append(std::span<const std::uint8_t> bytes);  // to the first file
  // Another file, starting with `first`; returns its number for Append
  // (the constructor's file is 0).
  std::size_t AddFile(std::string path, std::span<const std::uint8_t> first);
  void Append(std::size_t file, std::span<const std::uint8_t> bytes);
  void Commit();

 private:
  struct File {
    std::string path;
    std::vector<std::uint8_t> first;  // kept until the set is done with it
  };
  std::vector<std::unique_ptr<File>> files_;
  std::unique_ptr<OutputSet> set_;
};

// One file of *outputs written a piece at a time, for a program whose files
// begin in an order known only as they are made: the first piece makes the
// set (when *outputs is still none) or adds the file to it, the rest go to
// that file.
std::function<void(std::span<const std::uint8_t>)> StreamInto(std::unique_ptr<StreamedOutput>* outputs,
                                                               std::string path);

}  // namespace shell
