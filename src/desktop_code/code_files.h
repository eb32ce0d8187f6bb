#pragma once
// File steps of the Code component: new files are created exclusively (never over an existing
// one) and flushed to disk before they count as written.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "lib/common/result.h"
#include "platform/files.h"

namespace corvane::desktop_code {

// Whether `path` equals `root` or lies below it, compared component by component.
bool path_inside(const std::filesystem::path& path, const std::filesystem::path& root);

// At most `limit` bytes of the file; none when it cannot be read.
std::optional<std::string> read_small_file(const std::filesystem::path& path, std::uint64_t limit);

// A new file with these bytes, flushed to disk; the system's text on failure.
Status write_new_file(const std::filesystem::path& path, std::string_view bytes);

// Copies `from` into the new file `to` and flushes it. Open and create failures and the flush
// give the system's text; a failed copy "复制 Code 组件失败，请检查磁盘空间：" + it.
Status copy_file_synced(const std::filesystem::path& from, const std::filesystem::path& to);

// Opens for reading, or creates exclusively for writing; the file or the system's text.
Result<platform::File> open_for_reading(const std::filesystem::path& path);
Result<platform::File> create_exclusive(const std::filesystem::path& path);

}  // namespace corvane::desktop_code
