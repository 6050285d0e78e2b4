// yv_rom: a VGM file for the YM2413 as an MSX cartridge ROM that speaks it
// on MSX-MUSIC or an FM-PAC (msx/rom.h). Prints the ROM type openMSX needs.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <string>
#include <vector>

#include "apps/common/vgminput.h"
#include "formats/vgmreader.h"
#include "msx/rom.h"
#include "msx/stream.h"
#include "shell/toolmain.h"

// Builds the cartridge image wholly in memory before an output is touched: the VGM's bytes are
// read and decoded, the song becomes a ROM, and the finished bytes go to the output set, which is
// committed last. A fault in decoding or building is rethrown with the input's name in front, so
// no ROM is written then. The figures come after the commit and describe the file in place.
int main(int argc, char** argv) {
  CLI::App app{
      "Writes an MSX cartridge ROM that plays a VGM file's YM2413 register writes on\n"
      "MSX-MUSIC or an FM-PAC, at 50 or 60 Hz, and ends silent. Short speech gives a\n"
      "plain 16 KB ROM, longer an ASCII8 mapper ROM (up to 2 MB). The VGM plays once,\n"
      "from its first write to its end (its loop is not taken). Prints\n"
      "\"romtype: NAME\", the type to give openMSX (openmsx -carta OUT.rom -romtype NAME).",
      "yv_rom"};
  std::string input, output;
  app.add_option("file", input, "the VGM file (or gzip-compressed .vgz)")->required();
  app.add_option("-o,--output", output, "the ROM to write (default: the VGM's name with .rom)");
  return shell::ToolMain(app, argc, argv, [&] {
    if (output.empty()) output = shell::ReplaceExtension(input, ".rom");
    // Checked after the default name is filled in, so a derived name is compared with the input as
    // well.
    shell::RefuseOutputsOverInputs({output}, {input});
    const std::vector<std::uint8_t> bytes = apps::ReadVgmInput(input);
    msx::Rom rom;
    try {
      // Decoding and building share one expression, so the two handlers below cover both steps.
      rom = msx::BuildRom(formats::ReadVgm(bytes));
    } catch (const formats::VgmError& e) {
      throw std::runtime_error(input + ": refused: " + e.what());
    } catch (const msx::RomError& e) {
      throw std::runtime_error(input + ": refused: " + e.what());
    }
    // Taken before the bytes are moved out below; the vector's size can't be relied on afterwards.
    const std::size_t romBytes = rom.bytes.size();
    shell::Outputs outputs;
    outputs.Add(output, std::move(rom.bytes));
    outputs.Commit();
    std::printf("romtype: %s\n", msx::RomTypeName(rom.type));
    std::printf("%s: %zu writes in %zu frames (%.2f s at 60 Hz), stream %zu bytes, -> %s (%zu KB)\n",
                input.c_str(), rom.writes, rom.frames, rom.frames / msx::kFrameRate, rom.streamBytes,
                output.c_str(), romBytes / 1024);
    if (rom.delayed > 0) {
      std::printf("%zu writes moved to a later frame (more than 127 fell in one)\n", rom.delayed);
    }
    return shell::kExitSuccess;
  });
}
