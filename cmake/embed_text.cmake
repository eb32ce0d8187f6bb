# cmake -DINPUT=<file> -DOUTPUT=<file.cpp> -DNAMESPACE=<ns> -DFUNCTION=<name> -P embed_text.cmake
# Writes a C++ source whose function `std::string_view <ns>::<name>()` answers the file's bytes.
file(READ "${INPUT}" hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
string(REGEX REPLACE "(([^,]*,){16})" "\\1\n    " bytes "${bytes}")
file(WRITE "${OUTPUT}"
"// Generated from ${INPUT}; do not edit.\n"
"#include <string_view>\n"
"namespace ${NAMESPACE} {\n"
"std::string_view ${FUNCTION}() {\n"
"  static const char text[] = {\n    ${bytes}'\\0'};\n"
"  return {text, sizeof(text) - 1};\n"
"}\n"
"}  // namespace ${NAMESPACE}\n")
