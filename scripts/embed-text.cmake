# Turns a text file into a C++ source that defines it as `tarnex::stdlibSource`.
file(READ ${INPUT} content HEX)
string(LENGTH "${content}" hex_length)
math(EXPR byte_count "${hex_length} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${content}")
file(WRITE ${OUTPUT}
  "// Generated from stdlib/std.tarnex; do not edit.\n"
  "#include <string_view>\n"
  "namespace tarnex {\n"
  "namespace { const char stdlibBytes[] = {${bytes} '\\0'}; }\n"
  "extern const std::string_view stdlibSource(stdlibBytes, ${byte_count});\n"
  "}\n")
