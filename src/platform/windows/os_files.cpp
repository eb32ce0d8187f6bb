// Ownership and access-list checks of files and folders through Win32 calls (the rules
// themselves are the pure functions of windows_security.h).
#include <windows.h>

#include <vector>

#include "base/path_utf8.h"
#include "platform/crypto.h"
#include "platform/files.h"
#include "platform/io_error.h"
#include "platform/os.h"
#include "platform/windows/final_path.h"
#include "platform/windows/long_path.h"
#include "platform/windows/security.h"
#include "platform/windows/utf16.h"

namespace corvane::platform {
namespace fs = std::filesystem;

namespace {

std::string text_of(const std::error_code& ec) { return io_error_text(ec); }

// The entries from the root down to `path`, each with its descriptor; the way stops at the
// first one that cannot be read (the reason is returned instead).
std::optional<std::string> collect_way(const fs::path& path, const std::optional<fs::path>& stop_at,
                                       std::vector<WindowsWayEntry>& way) {
  const std::optional<std::string> bound = stop_at ? std::optional<std::string>(path_utf8(*stop_at)) : std::nullopt;
  for (const std::string& text : judged_way(path_utf8(path), bound)) {
    const fs::path at = utf8_path(text);
    auto descriptor = win::descriptor_of(at);
    if (!descriptor) return path_utf8(at) + " 无法检查：" + system_error_text(static_cast<int>(GetLastError()));
    way.push_back(WindowsWayEntry{text, std::move(*descriptor)});
  }
  return std::nullopt;
}

// Whether any entry on the way is a link (then its target's way is judged as well).
bool has_link(const fs::path& path) {
  fs::path at;
  for (const auto& part : path.lexically_normal()) {
    at /= part;
    std::error_code ec;
    const FileInfo info = entry_info(at, ec);
    if (!ec && info.link) return true;
  }
  return false;
}

std::optional<fs::path> final_path(const fs::path& path) {
  HANDLE h = CreateFileW(win::file_path(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return std::nullopt;
  DWORD err = ERROR_SUCCESS;
  std::wstring text = win::final_path_of(h, FILE_NAME_NORMALIZED, err);
  CloseHandle(h);
  if (err != ERROR_SUCCESS) return std::nullopt;
  if (text.rfind(L"\\\\?\\UNC\\", 0) == 0) {
    text = L"\\\\" + text.substr(8);
  } else if (text.rfind(L"\\\\?\\", 0) == 0) {
    text = text.substr(4);
  }
  return fs::path(text);
}

bool own_private_folder(const fs::path& p) {
  std::error_code ec;
  const FileInfo info = entry_info(p, ec);
  return !ec && info.folder && info.owned_by_me && (info.permissions & 077) == 0;
}

std::string random_hex(std::size_t bytes) {
  static const char* const kHex = "0123456789abcdef";
  std::vector<unsigned char> raw(bytes);
  if (!random_bytes(raw.data(), raw.size())) return {};
  std::string out;
  for (unsigned char b : raw) {
    out.push_back(kHex[b >> 4]);
    out.push_back(kHex[b & 15]);
  }
  return out;
}

}  // namespace

std::optional<std::string> planted_program_risk(const fs::path& path, const std::optional<fs::path>& stop_at) {
  if (!path.is_absolute()) return path_utf8(path) + " 不是绝对路径";
  const std::string& user = win::current_user_sid();
  if (user.empty()) return std::string("无法读取当前账户");
  const std::optional<fs::path> bound = stop_at && stop_at->is_absolute() ? stop_at : std::nullopt;
  std::vector<WindowsWayEntry> way;
  if (auto r = collect_way(path, bound, way)) return r;
  if (auto r = planted_way_risk(way, user)) return r;
  if (!has_link(path)) return std::nullopt;
  auto target = final_path(path);
  if (!target) return path_utf8(path) + " 无法读取链接";
  way.clear();
  if (auto r = collect_way(*target, bound, way)) return r;
  return planted_way_risk(way, user);
}

std::optional<fs::path> private_folder(const fs::path& parent, const std::string& name) {
  const fs::path fixed = parent / utf8_path(name);
  const std::error_code made = make_folder(fixed, 0700);
  if ((!made || is_already_there(made)) && own_private_folder(fixed)) return fixed;
  // Someone else's, a link, a file, or open to others: a fresh folder of our own instead.
  for (int attempt = 0; attempt < 8; ++attempt) {
    const std::string suffix = random_hex(3);
    if (suffix.empty()) return std::nullopt;
    const fs::path fresh = parent / utf8_path(name + "-" + suffix);
    const std::error_code ec = make_folder(fresh, 0700);
    if (!ec) return own_private_folder(fresh) ? std::optional<fs::path>(fresh) : std::nullopt;
    if (!is_already_there(ec)) return std::nullopt;
  }
  return std::nullopt;
}

Status make_private_folders(const fs::path& base, const fs::path& relative) {
  fs::path folder = base;
  for (const auto& part : relative) {
    if (part.empty()) continue;
    folder /= part;
    if (auto ec = make_folder(folder, 0700); ec && !is_already_there(ec)) return fail(text_of(ec));
    std::error_code ec;
    const FileInfo info = path_info(folder, ec);
    if (ec) return fail(path_utf8(folder) + "：" + text_of(ec));
    if (!info.folder) return fail(path_utf8(folder) + "：" + system_error_text(ERROR_DIRECTORY));
    if (!info.owned_by_me) return fail(path_utf8(folder) + "：属于其他账户");
    if ((info.permissions & 077) != 0) {
      if (const DWORD err = win::make_owner_only(folder, true); err != ERROR_SUCCESS) {
        return fail(path_utf8(folder) + "：" + system_error_text(static_cast<int>(err)));
      }
    }
  }
  return {};
}

std::optional<fs::path> fresh_private_folder(const fs::path& parent, const std::string& prefix) {
  for (int attempt = 0; attempt < 8; ++attempt) {
    const std::string hex = random_hex(16);
    if (hex.empty()) return std::nullopt;
    const fs::path folder = parent / utf8_path(prefix + hex);
    const std::error_code ec = make_folder(folder, 0700);
    if (!ec) return own_private_folder(folder) ? std::optional<fs::path>(folder) : std::nullopt;
    if (!is_already_there(ec)) return std::nullopt;
  }
  return std::nullopt;
}

Status create_tool_folder(const fs::path& folder) {
  const std::string& user = win::current_user_sid();
  if (user.empty()) return fail(system_error_text(ERROR_NO_TOKEN));
  win::SecurityAttributes security(user_tool_folder_descriptor(user));
  if (CreateDirectoryW(win::file_path(folder).c_str(), security.get())) return {};
  const DWORD err = GetLastError();
  if (err == ERROR_ALREADY_EXISTS) {
    std::error_code ec;
    const FileInfo info = path_info(folder, ec);
    if (!ec && info.folder) return {};
    return fail(system_error_text(ERROR_DIRECTORY));
  }
  return fail(io_error_text(std::error_code(static_cast<int>(err), std::system_category())));
}

std::optional<std::string> read_regular_file_no_follow(const fs::path& path) {
  std::error_code ec;
  File file = open_file(path, OpenOptions{OpenMode::read, false}, ec);
  if (ec) return std::nullopt;
  const FileInfo info = file_info(file, ec);
  if (ec || !info.regular) return std::nullopt;
  std::string bytes;
  char buf[65536];
  for (;;) {
    const std::size_t n = read_some(file, buf, sizeof buf, ec);
    if (ec) return std::nullopt;
    if (n == 0) return bytes;
    bytes.append(buf, n);
  }
}

Status make_executable(const fs::path&) { return {}; }

}  // namespace corvane::platform
