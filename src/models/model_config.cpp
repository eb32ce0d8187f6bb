#include "models/model_config.h"

#include <array>
#include <string_view>
#include <system_error>

#include "lib/common/io_error.h"
#include "lib/common/path_utf8.h"
#include "models/credentials.h"
#include "models/model_files.h"
#include "platform/os.h"

namespace corvane::models {
namespace fs = std::filesystem;

namespace {

constexpr std::array<std::string_view, 3> kLists = {"providers", "desktopProviders", "ccSwitchProviders"};
constexpr std::array<std::string_view, 3> kActives = {"active", "desktopActive", "ccSwitchActive"};

template <class Fn>
Status for_each_provider(nlohmann::json& snapshot, Fn fn) {
  if (!snapshot.is_object()) return {};
  for (auto key : kLists) {
    auto it = snapshot.find(key);
    if (it == snapshot.end() || !it->is_array()) continue;
    for (auto& record : *it) {
      if (auto s = fn(record); !s) return s;
    }
  }
  for (auto key : kActives) {
    auto it = snapshot.find(key);
    if (it == snapshot.end()) continue;
    if (auto s = fn(*it); !s) return s;
  }
  return {};
}

}  // namespace

fs::path model_config_path() {
  std::string base = platform::env("LOCALAPPDATA").value_or("");
  return utf8_path(base) / "Corvane" / "model-config.json";
}

Status protect_snapshot_credentials(nlohmann::json& snapshot) {
  return for_each_provider(snapshot, [](nlohmann::json& p) { return protect_provider_credentials(p); });
}

Status reveal_snapshot_credentials(nlohmann::json& snapshot) {
  return for_each_provider(snapshot, [](nlohmann::json& p) { return reveal_provider_credentials(p); });
}

Result<nlohmann::json> read_model_config_file() {
  fs::path path = model_config_path();
  auto text = read_utf8_file(path);
  if (!text) return fail(text.error());
  if (!*text) return nlohmann::json::object();
  auto parsed = parse_json_text(**text);
  if (!parsed) return fail(parsed.error());
  nlohmann::json value = std::move(*parsed);
  if (auto s = reveal_snapshot_credentials(value); !s) return fail(s.error());
  return value;
}

Result<OperationResult> save_model_config_file(nlohmann::json snapshot) {
  if (!snapshot.is_object()) return fail("模型配置数据格式不正确");
  fs::path path = model_config_path();
  if (auto ec = create_private_folders(path.parent_path())) return fail(io_error_text(ec));
  if (auto s = protect_snapshot_credentials(snapshot); !s) return fail(s.error());
  auto bytes = sorted_pretty_json(snapshot);
  if (!bytes) return fail(bytes.error());
  if (auto s = replace_json_file(path, *bytes); !s) return fail(s.error());
  return operation_success("模型配置已安全保存。");
}

}  // namespace corvane::models
