#include "lib/common/download.h"

#include <map>
#include <memory>
#include <mutex>

#include "lib/common/files.h"
#include "lib/common/io_error.h"
#include "lib/common/path_utf8.h"
#include "lib/common/text.h"
#include "platform/crypto.h"
#include "platform/files.h"
#include "platform/os.h"

namespace corvane {
namespace fs = std::filesystem;

namespace {

constexpr std::size_t kHashPiece = 128 * 1024;

// One lock per temporary path: two downloads to the same target, or to targets that share
// the temporary name, run one after the other.
struct TargetLocks {
  std::mutex guard;
  std::map<std::string, std::weak_ptr<std::mutex>> locks;

  std::shared_ptr<std::mutex> lock_for(const fs::path& temp) {
    std::error_code ec;
    const fs::path absolute = fs::absolute(temp, ec);
    const std::string key = path_utf8((ec ? temp : absolute).lexically_normal());
    std::lock_guard lock(guard);
    for (auto it = locks.begin(); it != locks.end();) {
      it = it->second.expired() ? locks.erase(it) : std::next(it);
    }
    auto& slot = locks[key];
    auto existing = slot.lock();
    if (existing) return existing;
    auto created = std::make_shared<std::mutex>();
    slot = created;
    return created;
  }
};

TargetLocks& target_locks() {
  static TargetLocks locks;
  return locks;
}

}  // namespace

fs::path download_cache_path(std::string_view file_name) {
  return utf8_path(platform::env("LOCALAPPDATA").value_or("")) / "Corvane" / "downloads" / utf8_path(file_name);
}

Result<std::string> sha256_file(const fs::path& path) {
  std::error_code ec;
  platform::File file = platform::open_file(path, {}, ec);
  if (ec) return fail(io_error_text(ec));
  platform::Sha256 hash;
  std::unique_ptr<char[]> buffer(new char[kHashPiece]);
  for (;;) {
    const std::size_t n = platform::read_some(file, buffer.get(), kHashPiece, ec);
    if (ec) return fail(io_error_text(ec));
    if (n == 0) break;
    hash.update(std::string_view(buffer.get(), n));
  }
  const auto digest = hash.finish();
  if (!digest) return fail("SHA-256 计算失败");
  return hex_lower(std::string_view(reinterpret_cast<const char*>(digest->data()), digest->size()));
}

fs::path download_temp_path(const fs::path& target) {
  fs::path temp = target;
  if (target.has_extension()) {
    temp.replace_extension("download");
  } else {
    temp += ".download";
  }
  return temp;
}

Result<DownloadOutcome> download_verified(const HttpClient& client, std::string_view url, const fs::path& target,
                                          std::string_view expected_sha256) {
  const fs::path temp = download_temp_path(target);
  const auto lock = target_locks().lock_for(temp);
  std::lock_guard serialised(*lock);

  std::error_code ec;
  if (platform::entry_kind(target, ec) != platform::EntryKind::missing && !ec) {
    auto digest = sha256_file(target);
    if (!digest) return fail(digest.error());
    if (equals_ci(*digest, expected_sha256)) return DownloadOutcome{target, true};
    // An outdated copy goes as unlink takes it here, a read-only one too.
    if (auto removed = platform::remove_file(target); removed && !platform::is_not_found(removed)) {
      return fail(io_error_text(removed));
    }
  }
  if (target.has_parent_path()) {
    fs::create_directories(target.parent_path(), ec);
    if (ec) return fail(io_error_text(ec));
  }
  fs::remove(temp, ec);  // a leftover of an earlier attempt; failures are ignored

  constexpr platform::OpenOptions kTemp{platform::OpenMode::truncate, true, 0644};
  platform::File out;
  std::error_code write_error;
  bool status_failed = false;
  HttpResponseHead failed_head;
  HttpRequest request;
  request.url = std::string(url);
  auto result = client.send_streaming(
      request,
      [&](const HttpResponseHead& head) {
        if (!head.success()) {
          status_failed = true;
          failed_head = head;
          return false;
        }
        out = platform::open_file(temp, kTemp, write_error);
        return !write_error;
      },
      [&](std::string_view piece) {
        write_error = platform::write_all(out, piece);
        return !write_error;
      });
  if (!result) {
    // A transfer that broke off leaves the temporary file; the next attempt removes it.
    return fail(result.error());
  }
  if (status_failed) {
    return fail("下载失败：HTTP " + http_status_text(failed_head.status) + " · " + std::string(url));
  }
  if (write_error) return fail(io_error_text(write_error));
  if (result->aborted) return fail(io_error_text(std::make_error_code(std::errc::io_error)));
  if (!out.is_open()) {
    // A response without a body callback (empty body): create the empty file.
    out = platform::open_file(temp, kTemp, ec);
    if (ec) return fail(io_error_text(ec));
  }
  if (auto closed = out.close()) return fail(io_error_text(closed));

  auto actual = sha256_file(temp);
  if (!actual) return fail(actual.error());
  if (!equals_ci(*actual, expected_sha256)) {
    fs::remove(temp, ec);
    return fail("安装包校验失败：期望 " + std::string(expected_sha256) + "，实际 " + *actual);
  }
  // As every replace: over a reader of the old file (an antivirus scan) too.
  if (auto renamed = platform::rename_replacing(temp, target)) return fail(io_error_text(renamed));
  return DownloadOutcome{target, false};
}

}  // namespace corvane
