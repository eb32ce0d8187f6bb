#pragma once
// Claude Desktop's application archives (`app.asar`, `ion-dist.asar`): the 16-byte prefix,
// the JSON header and reads of packed files, never the whole archive. All prefix integers are
// unsigned 32-bit little-endian: the size-field length (4), the header block size H, the
// header payload length (not read) and the JSON length J; the data area begins at 8 + H.
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "lib/common/result.h"
#include "platform/files.h"

namespace corvane::desktop_code {

// The JSON header limit of app.asar (8 MiB).
inline constexpr std::uint64_t kAppAsarJsonLimit = 0x800000;

// An archive opened read-only with its parsed header; the file closes when the last copy goes.
struct AsarArchive {
  std::shared_ptr<platform::File> file;
  std::uint64_t length = 0;      // the file's length when it was opened
  std::uint64_t data_start = 0;  // 8 + H
  nlohmann::json header;         // the JSON header (an object or any JSON value)
};

// Opens the archive and reads its header, with a JSON text of at most `json_limit` bytes.
// Failures: "读取 Desktop 组件清单失败：" + the system's text (open), "Desktop ASAR 文件不完整"
// (under 16 bytes), "Desktop ASAR 文件头无效，未预装组件。" (a prefix out of range),
// "Desktop ASAR 目录无效：目录不是有效的 JSON 文本" (the parser's text to standard error) or the
// depth text of json_depth.h after the same lead, or the system's text alone.
inline constexpr const char* kBadHeaderText = "Desktop ASAR 目录无效：";
inline constexpr const char* kNotJsonText = "目录不是有效的 JSON 文本";
Result<AsarArchive> read_asar_header(const std::filesystem::path& path, std::uint64_t json_limit);

// Exactly `size` bytes at `position` from the start of the file (the caller checked the range),
// or the system's text.
Result<std::string> read_asar_bytes(const AsarArchive& archive, std::uint64_t position, std::uint64_t size);

// The value reached through these keys from `root`; null when a key is missing or a step is
// not an object (so looking further into a missing member keeps giving null).
const nlohmann::json& asar_member(const nlohmann::json& root, std::initializer_list<std::string_view> keys);

// A file entry's "offset": a JSON string of decimal digits, an optional leading "+", that
// fits an unsigned 64-bit integer; none otherwise.
std::optional<std::uint64_t> asar_entry_offset(const nlohmann::json& entry);
// A file entry's "size": a JSON integer >= 0 written without fraction or exponent; none otherwise.
std::optional<std::uint64_t> asar_entry_size(const nlohmann::json& entry);

}  // namespace corvane::desktop_code
