// yv_vgm: exports a converter result (".bin") as a VGM file for the YM2413,
// with the same register writes the preview plays.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "formats/resultfile.h"
#include "formats/vgmwriter.h"
#include "shell/toolmain.h"
#include "voice/chip/resultprogram.h"
#include "apps/common/playoptions.h"

int main(int argc, char** argv) {
  CLI::App app{
      "Writes a korvel result (.bin) as a VGM 1.51 file (YM2413 at 3579545 Hz, one\n"
      "0x62 wait per 1/60 s frame), playable in standard VGM players."};
  std::string input, output;
  formats::Gd3Tag tag;
  bool noTag = false;
  app.add_option("result", input, "korvel's result file")->required();
  app.add_option("-o,--output", output, "VGM file (default: result name with .vgm)");
  app.add_option("--title", tag.trackName, "GD3 track title");
  app.add_option("--author", tag.author, "GD3 author");
  app.add_option("--notes", tag.notes, "GD3 notes");
  app.add_flag("--no-gd3", noTag, "write no GD3 tag");
  apps::PlayOptions play;
  apps::AddPlayOptions(app, &play);
  return shell::ToolMain(app, argc, argv, [&] {
    if (output.empty()) output = shell::ReplaceExtension(input, ".vgm");
    shell::RefuseOutputsOverInputs({output}, {input, apps::NoiseTrackPath(input, play.noise)});
    const apps::PlayedResult played = apps::ReadPlayedResult(input, play);
    const std::vector<formats::FrameChoice>& frames = played.frames;
    tag.creator = "yv_vgm";
    tag.systemName = "YM2413";
    if (tag.trackName.empty()) tag.trackName = input;
    // Written as it is made: the program is all that is held, not the file
    // beside it. The header's sizes come from the writer's counting pass, so
    // a pipe takes the same bytes as a file.
    const ym2413::WriteSequence program = apps::PlayedProgram(played, play);
    std::unique_ptr<shell::StreamedOutput> outputs;
    std::size_t size = 0;
    const auto put = shell::StreamInto(&outputs, output);
    formats::WriteVgm(program, noTag ? std::nullopt : std::optional(tag),
                      [&](std::span<const std::uint8_t> bytes) {
                        put(bytes);
                        size += bytes.size();
                      });
    outputs->Commit();
    // Not into the written file when it goes to standard output.
    std::FILE* report = shell::ReportStream({output});
    std::fprintf(report, "%s: %zu frames -> %s (%zu bytes, unvoiced frames %s)\n", input.c_str(),
                 frames.size(), output.c_str(), size,
                 played.noisePath.empty() ? "silent" : ("as noise from " + played.noisePath).c_str());
    return shell::kExitSuccess;
  });
}
