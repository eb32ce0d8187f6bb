#pragma once
// Text from outside (a command argument, a file's content, a child's answer) that is about to
// become a file-system path. The file-system calls take a path as a NUL-terminated string, so
// a NUL would silently cut it and the call would act on another path; control characters
// cannot stand in a Windows path at all. Every such text is checked here first.
#include <string_view>

namespace corvane {

// Whether the text holds no NUL and no other control character (U+0001–U+001F, U+007F).
bool is_clean_path_text(std::string_view text);

}  // namespace corvane
