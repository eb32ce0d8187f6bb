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

// What a join keeps of the base's separators and of the tail's empty names.
enum class PathJoin {
  // The base as written; an empty name adds nothing ("a//b" is a then b, a closing '/' adds
  // no separator). For candidates made from a variable's value, each checked before use.
  Names,
  // Every separator the system's own, the base's too; an empty name leaves its separator ("a/"
  // ends in one). For the paths the program writes and shows.
  Preferred,
};

// `base` with the names of the UTF-8 `tail` ('/' between them, as manifests and fixed
// relative paths write them) appended as path elements, so what is added has the system's own
// separators. A name never replaces the base: a leading '/' is one more empty name.
std::filesystem::path join_utf8_path(const std::filesystem::path& base, std::string_view tail, PathJoin how);

}  // namespace corvane
