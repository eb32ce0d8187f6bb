#pragma once
// The one conversion between paths and the program's UTF-8 text. A path made from a
// std::string, and path::string(), use the narrow system encoding: UTF-8 here, but on Windows
// the C library's, which cannot hold "C:\Users\张三" (the conversion throws). Text that may
// hold anything beyond ASCII (a variable, a child's answer, a file's content, the page's
// argument) becomes a path through `utf8_path`, and a path becomes text through `path_utf8`.
#include <filesystem>
#include <string>
#include <string_view>

namespace corvane {

// Bytes that are not UTF-8 become U+FFFD on a system whose paths are wide (never a throw);
// where paths are bytes they stay as they are.
std::filesystem::path utf8_path(std::string_view utf8);
std::string path_utf8(const std::filesystem::path& path);

}  // namespace corvane
