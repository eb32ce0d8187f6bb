#pragma once
// One entry of the maker's release list: reading it strictly, writing it with all ten keys,
// and checking that its package comes from an allowed source in the expected format.
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "lib/common/result.h"
#include "lib/common/web_url.h"

namespace corvane::tools {

struct SoftwareRelease {
  std::string id;
  std::string version;
  std::string download_url;
  std::string sha256;
  std::string notes;
  std::string label;              // empty when absent
  std::string component_version;  // empty when absent
  std::string release_key;        // empty when absent
  std::string platform;
  bool enabled = false;
};

// None when a required key is missing or any present key holds the wrong type (null included).
std::optional<SoftwareRelease> read_software_release(const nlohmann::json& value);

// All ten keys, in declared order.
nlohmann::ordered_json to_json(const SoftwareRelease& release);

// The package file suffix of a release id, or none for an id the service may not list.
std::optional<std::string_view> release_package_suffix(std::string_view id);

// Whether the URL is an allowed Claude Desktop or Code component download on the vendor host.
bool is_vendor_release_url(const WebUrl& url, std::string_view id);

// Success, or the first failing check's text.
Status validate_software_release(const SoftwareRelease& release);

// The key under which an entry must be unique in one list ("claude-desktop" is keyed per version).
std::string release_uniqueness_key(const SoftwareRelease& release);

}  // namespace corvane::tools
