#pragma once
// Text from outside (a command argument, a file's content, a child's answer) that is about to
// become a file-system path. The file-system calls take a path as a NUL-terminated string, so
// a NUL would silently cut it and the call would act on another path; control characters
// cannot stand in a Windows path at all. Every such text is checked here first.
#include <string_view>

namespace corvane {

// Whether the text holds no NUL and no other control character (U+0001–U+001F, U+007F).
bool is_clean_path_text(std::string_view text);

// Whether the text is a clean path text that also holds no C1 control character
// (U+0080–U+009F, the UTF-8 sequences C2 80–C2 9F): the rule for a folder the user names
// (the install root, the video folder), which is shown back and handed to installers.
bool is_clean_folder_text(std::string_view text);

}  // namespace corvane
