#include "lib/common/json_file.h"

#include <system_error>

#include "lib/common/io_error.h"
#include "lib/common/path_utf8.h"
#include "platform/os.h"

namespace corvane {
namespace fs = std::filesystem;

namespace {
constexpr const char* kNoHome = "无法确定当前 Windows 用户目录（USERPROFILE）";
}  // namespace

Status write_json_file(const fs::path& path, const nlohmann::json& value, FileMode mode) {
  if (path.empty() || (path.has_root_path() && path.relative_path().empty())) return fail("配置目录无效");
  const fs::path parent = path.parent_path();
  if (!parent.empty()) {
    if (auto ec = create_private_folders(parent)) return fail(io_error_text(ec));
  }
  std::string text;
  try {
    text = value.dump(2);
  } catch (const std::exception& e) {
    return fail(e.what());
  }
  return replace_file(path, text, ReplaceOptions{.mode = mode});
}

Result<fs::path> home_dir() {
  std::optional<fs::path> candidate;
  const auto profile = platform::env("USERPROFILE");
  if (profile && !profile->empty()) {
    candidate = utf8_path(*profile);
  } else {
    candidate = platform::known_folder(platform::KnownFolder::Profile);
  }
  if (!candidate || !candidate->is_absolute()) return fail(kNoHome);
  std::error_code ec;
  if (!fs::exists(*candidate, ec)) return fail(kNoHome);
  return *candidate;
}

}  // namespace corvane
