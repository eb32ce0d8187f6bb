#pragma once
// Verified downloads and the download cache: a package lands under its target name only when
// its SHA-256 equals the digest the caller expects; a file already there with that digest is
// used without any request.
#include <filesystem>
#include <string>
#include <string_view>

#include "lib/common/http_client.h"
#include "lib/common/io_error.h"
#include "lib/common/result.h"

namespace corvane {

// The reason given, before any request, for a package whose expected digest this build was
// not given (an empty digest setting).
inline constexpr std::string_view kDigestNotConfigured = "未配置安装包的 SHA-256 校验值";

// LOCALAPPDATA/Corvane/downloads/<file_name> (relative when LOCALAPPDATA is not set).
// Creates nothing.
std::filesystem::path download_cache_path(std::string_view file_name);

// SHA-256 of the file as 64 lowercase hex digits (read in 128 KiB pieces), or io_error_text.
Result<std::string> sha256_file(const std::filesystem::path& path);

// The temporary sibling of a target: its extension replaced by "download" (".download"
// appended to a name without extension).
std::filesystem::path download_temp_path(const std::filesystem::path& target);

struct DownloadOutcome {
  std::filesystem::path path;  // the target, holding a file with the expected digest
  bool reused = false;         // true: the file was already there, no request was made
};

// Downloads `url` through `client` into `target`, verified against `expected_sha256`
// (hex, ASCII case ignored). Failures:
//   "下载失败：HTTP 404 Not Found · URL"   a status outside 200..299
//   "安装包校验失败：期望 E，实际 A"       digest mismatch (temporary file deleted)
//   the client's or the file system's text otherwise.
// Calls for the same target (or targets sharing the temporary name) run one after another.
Result<DownloadOutcome> download_verified(const HttpClient& client, std::string_view url,
                                          const std::filesystem::path& target, std::string_view expected_sha256);

}  // namespace corvane
