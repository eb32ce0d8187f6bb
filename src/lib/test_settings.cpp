#include "lib/test_settings.h"

#include <functional>
#include <map>
#include <string>

#include <nlohmann/json.hpp>

#include "lib/common/files.h"
#include "lib/common/json_depth.h"
#include "lib/common/path_utf8.h"
#include "platform/os.h"

namespace corvane {
namespace {

using nlohmann::json;
using Apply = std::function<Status(const json&, Settings&)>;

template <class Section>
Apply text_field(Section Settings::*section, std::string Section::*field) {
  return [section, field](const json& value, Settings& s) -> Status {
    if (!value.is_string()) return fail("must be a text");
    s.*section.*field = value.get<std::string>();
    return {};
  };
}

Status connect_to(const json& value, Settings& s) {
  std::vector<std::string> entries;
  if (value.is_string()) {
    entries.push_back(value.get<std::string>());
  } else if (value.is_array()) {
    for (const auto& item : value) {
      if (!item.is_string()) return fail("must be a text or a list of texts");
      entries.push_back(item.get<std::string>());
    }
  } else {
    return fail("must be a text or a list of texts");
  }
  s.common.test_connect_to = std::move(entries);
  return {};
}

Status gateway_port(const json& value, Settings& s) {
  if (!value.is_number_integer()) return fail("must be a whole number");
  const auto port = value.get<long long>();
  if (port < 1 || port > 65535) return fail("must lie between 1 and 65535");
  s.desktop.gateway_port = static_cast<std::uint16_t>(port);
  return {};
}

const std::map<std::string, Apply>& members() {
  static const std::map<std::string, Apply> table = {
      {"common.test_tls_trust_file", text_field(&Settings::common, &CommonSettings::test_tls_trust_file)},
      {"common.test_connect_to", connect_to},
      {"tools.update_host", text_field(&Settings::tools, &ToolSettings::update_host)},
      {"tools.vendor_download_host", text_field(&Settings::tools, &ToolSettings::vendor_download_host)},
      {"models.object_storage_host", text_field(&Settings::models, &ModelSettings::object_storage_host)},
      {"models.skills_archive_url", text_field(&Settings::models, &ModelSettings::skills_archive_url)},
      {"relay.relay_base", text_field(&Settings::relay, &RelaySettings::relay_base)},
      {"desktop.gateway_port", gateway_port},
  };
  return table;
}

}  // namespace

Status apply_test_settings_file(const std::filesystem::path& file, Settings& target) {
  const std::string where = "test settings " + path_utf8(file);
  auto text = read_file(file);
  if (!text) return fail(where + " cannot be read: " + text.error());
  if (!text->has_value()) return fail(where + " does not exist");
  const json doc = parse_json_guarded(**text);
  if (doc.is_discarded()) return fail(where + " is not valid JSON");
  if (!doc.is_object()) return fail(where + " must hold a JSON object");

  Settings changed = target;
  for (const auto& [name, value] : doc.items()) {
    const auto found = members().find(name);
    if (found == members().end()) return fail(where + ": unknown member \"" + name + "\"");
    if (auto applied = found->second(value, changed); !applied) {
      return fail(where + ": member \"" + name + "\" " + applied.error());
    }
  }
  target = std::move(changed);
  return {};
}

Status apply_test_settings_from_environment() {
  if (platform::env("CORVANE_AUTOMATION").value_or("") != "1") return {};
  const std::string file = platform::env(kTestSettingsVariable).value_or("");
  if (file.empty()) return {};
  return apply_test_settings_file(utf8_path(file), settings());
}

}  // namespace corvane
