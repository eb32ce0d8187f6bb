#include "desktop/desktop_package_source.h"

#include <algorithm>
#include <optional>
#include <system_error>
#include <utility>

#include "lib/common/path_utf8.h"
#include "desktop/desktop_package_scripts.h"
#include "lib/common/download.h"
#include "lib/common/powershell.h"
#include "lib/common/settings.h"
#include "lib/common/text.h"
#include "platform/os.h"

namespace corvane {

namespace fs = std::filesystem;

std::vector<fs::path> find_msix_in_dir(const fs::path& folder) {
  struct Candidate {
    fs::path path;
    std::optional<fs::file_time_type> written;
  };
  std::vector<Candidate> found;
  std::error_code ec;
  fs::directory_iterator it(folder, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    const fs::path path = it->path();
    const std::string name = path_utf8(path.filename());
    if (!equals_ci(path_utf8(path.extension()), ".msix") || !starts_with_ci(name, "claude-")) continue;
    std::error_code time_error;
    auto written = fs::last_write_time(path, time_error);
    found.push_back({path, time_error ? std::nullopt : std::optional(written)});
  }
  std::stable_sort(found.begin(), found.end(), [](const Candidate& a, const Candidate& b) {
    if (!a.written || !b.written) return !a.written && b.written;
    return *a.written < *b.written;
  });
  std::vector<fs::path> out;
  for (auto& c : found) out.push_back(std::move(c.path));
  return out;
}

fs::path newest_downloaded_package() {
  auto profile = platform::env("USERPROFILE");
  if (!profile || profile->empty()) return {};
  auto found = find_msix_in_dir(utf8_path(*profile) / "Downloads");
  return found.empty() ? fs::path() : found.back();
}

Result<fs::path> download_desktop_package() {
  const auto& s = settings();
  if (s.desktop.builtin_package_sha256.empty()) {
    return fail("下载或校验 Claude Desktop 离线包失败：" + std::string(kDigestNotConfigured));
  }
  auto client = http_client();
  if (!client) return fail(client.error());
  const std::string url = "https://" + s.models.object_storage_host + s.desktop.builtin_package_path;
  auto done = download_verified(**client, url, download_cache_path("Claude.msix"), s.desktop.builtin_package_sha256);
  if (!done) return fail("下载或校验 Claude Desktop 离线包失败：" + done.error());
  return done->path;
}

bool is_known_package_digest(std::string_view digest) {
  const auto& s = settings().desktop;
  return digest.size() == 64 && (equals_ci(digest, s.builtin_package_sha256) || equals_ci(digest, s.test_package_sha256));
}

std::string test_version_digest(std::string_view version) {
  if (version == kBuiltinDesktopVersion) return settings().desktop.builtin_package_sha256;
  if (version == kTestPackageVersion) return settings().desktop.test_package_sha256;
  return "";
}

Status verify_desktop_package_signature(const fs::path& package) {
  auto script = desktop_signature_script(package);
  if (!script) return fail(script.error());
  auto run = run_command_with_timeout(powershell_exe(),
                                      {"-NoProfile", "-NonInteractive", "-EncodedCommand", encode_powershell_command(*script)},
                                      std::chrono::seconds(settings().desktop.signature_timeout_seconds));
  if (!run) return fail("Claude Desktop 数字签名检查失败：" + run.error());
  if (run->exit_code != 0) {
    auto text = output_text(run.value());
    return fail("Claude Desktop 数字签名无效，已停止安装\n" + text.out + "\n" + text.err);
  }
  return {};
}

}  // namespace corvane
