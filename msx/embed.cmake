# The assembled replayer as a C++ array: cmake -DIN=replayer.bin -DOUT=x.cpp -P embed.cmake
file(READ ${IN} hex HEX)
string(LENGTH "${hex}" digits)
math(EXPR bytes "${digits} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," body "${hex}")
string(REGEX REPLACE "((0x..,){16})" "\\1\n    " body "${body}")
file(WRITE ${OUT}.tmp
  "// Generated from msx/replayer.asm by msx/embed.cmake; not to be edited.\n"
  "#include \"msx/replayercode.h\"\n\n"
  "namespace msx {\n\n"
  "namespace {\n"
  "const std::uint8_t kCode[${bytes}] = {\n    ${body}\n};\n"
  "}  // namespace\n\n"
  "std::span<const std::uint8_t> ReplayerCode() { return kCode; }\n\n"
  "}  // namespace msx\n")
file(RENAME ${OUT}.tmp ${OUT})
