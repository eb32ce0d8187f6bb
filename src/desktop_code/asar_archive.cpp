#include "desktop_code/asar_archive.h"

#include <iostream>

#include "lib/common/io_error.h"
#include "lib/common/json_depth.h"
#include "lib/common/path_utf8.h"

namespace corvane::desktop_code {
namespace {

constexpr const char* kIncomplete = "Desktop ASAR 文件不完整";

// Reads until `size` bytes arrived. False with no error at the end of the file, else false
// with the system's error.
bool read_exact(const platform::File& file, char* out, std::uint64_t size, std::uint64_t position,
                std::error_code& ec) {
  ec.clear();
  while (size > 0) {
    const std::size_t n = platform::read_at(file, position, out, static_cast<std::size_t>(size), ec);
    if (ec || n == 0) return false;
    out += n;
    size -= n;
    position += n;
  }
  return true;
}

std::uint32_t le32(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

}  // namespace

Result<AsarArchive> read_asar_header(const std::filesystem::path& path, std::uint64_t json_limit) {
  std::error_code ec;
  platform::File opened = platform::open_file(path, {}, ec);
  if (ec) return fail("读取 Desktop 组件清单失败：" + io_error_text(ec));
  AsarArchive archive;
  archive.file = std::make_shared<platform::File>(std::move(opened));
  const platform::File& raw = *archive.file;
  const platform::FileInfo info = platform::file_info(raw, ec);
  if (ec) return fail(io_error_text(ec));
  archive.length = info.size;

  unsigned char prefix[16];
  if (!read_exact(raw, reinterpret_cast<char*>(prefix), sizeof prefix, 0, ec)) return fail(kIncomplete);
  const std::uint64_t size_field = le32(prefix);
  const std::uint64_t block = le32(prefix + 4);
  const std::uint64_t json_length = le32(prefix + 12);
  if (archive.length < block + 8 || json_length > json_limit || size_field != 4 || block + 8 < json_length + 16) {
    return fail("Desktop ASAR 文件头无效，未预装组件。");
  }
  archive.data_start = block + 8;

  std::string text(json_length, '\0');
  if (!read_exact(raw, text.data(), json_length, 16, ec)) return fail(ec ? io_error_text(ec) : kIncomplete);
  auto header = parse_json_checked(text);
  if (!header) {
    // The parser's own words (English, with its offsets) go to standard error; the page reads
    // why in Chinese. A header nested too deep is said as such, at its place.
    std::cerr << "corvane: the ASAR header of " << path_utf8(path) << " is not JSON: " << header.error() << std::endl;
    const bool deep = header.error().rfind("JSON 嵌套层级", 0) == 0;
    return fail(std::string(kBadHeaderText) + (deep ? header.error() : std::string(kNotJsonText)));
  }
  archive.header = std::move(*header);
  return archive;
}

Result<std::string> read_asar_bytes(const AsarArchive& archive, std::uint64_t position, std::uint64_t size) {
  std::string bytes(size, '\0');
  std::error_code ec;
  if (!read_exact(*archive.file, bytes.data(), size, position, ec)) {
    return fail(ec ? io_error_text(ec) : std::string(kIncomplete));
  }
  return bytes;
}

const nlohmann::json& asar_member(const nlohmann::json& root, std::initializer_list<std::string_view> keys) {
  static const nlohmann::json null_value;
  const nlohmann::json* at = &root;
  for (std::string_view key : keys) {
    if (!at->is_object()) return null_value;
    auto it = at->find(key);
    if (it == at->end()) return null_value;
    at = &*it;
  }
  return *at;
}

std::optional<std::uint64_t> asar_entry_offset(const nlohmann::json& entry) {
  if (!entry.is_object()) return std::nullopt;
  auto it = entry.find("offset");
  if (it == entry.end() || !it->is_string()) return std::nullopt;
  std::string_view digits = it->get_ref<const std::string&>();
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

std::optional<std::uint64_t> asar_entry_size(const nlohmann::json& entry) {
  if (!entry.is_object()) return std::nullopt;
  auto it = entry.find("size");
  if (it == entry.end()) return std::nullopt;
  if (it->is_number_unsigned()) return it->get<std::uint64_t>();
  if (it->is_number_integer() && it->get<std::int64_t>() >= 0) return static_cast<std::uint64_t>(it->get<std::int64_t>());
  return std::nullopt;
}

}  // namespace corvane::desktop_code
