#include "models/relay_record.h"

#include <chrono>
#include <fstream>
#include <sstream>
#include <system_error>

#include "lib/common/io_error.h"
#include "lib/common/path_utf8.h"
#include "lib/common/json_depth.h"
#include "lib/common/json_file.h"
#include "lib/common/settings.h"
#include "models/credentials.h"
#include "platform/os.h"

namespace corvane {
namespace fs = std::filesystem;
using nlohmann::json;

namespace {

json not_authorized() { return json{{"authorized", false}}; }

std::int64_t unix_seconds_now() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto secs = std::chrono::duration_cast<std::chrono::seconds>(since).count();
  return secs < 0 ? 0 : secs;
}

}  // namespace

fs::path pellow_auth_path() {
  const std::string local = platform::env("LOCALAPPDATA").value_or("");
  return utf8_path(local) / "Corvane" / "pellow-balance-auth.json";
}

json read_pellow_auth() {
  std::ifstream in(pellow_auth_path(), std::ios::binary);
  if (!in) return not_authorized();
  std::ostringstream buf;
  buf << in.rdbuf();
  if (in.bad()) return not_authorized();
  json record = parse_json_guarded(buf.str());
  if (record.is_discarded() || !record.is_object()) return not_authorized();
  // A key file that cannot be read leaves the tokens unusable: drop them rather than hand
  // out the protected text as if it were the grant.
  if (!models::reveal_fields(record, {"grantToken", "accessToken"})) {
    record.erase("grantToken");
    record.erase("accessToken");
  }
  return record;
}

Result<json> save_pellow_auth(json reply) {
  if (!reply.is_object()) reply = json::object();
  reply["authorized"] = true;
  reply["providerType"] = "pellow";
  reply["currency"] = "CNY";
  reply["rechargeUrl"] = settings().relay.relay_base + "/wallet";
  reply["savedAt"] = unix_seconds_now();

  json stored = reply;
  if (auto protect = models::protect_fields(stored, {"grantToken", "accessToken"}); !protect) {
    return fail(protect.error());
  }
  if (auto written = write_json_file(pellow_auth_path(), stored, FileMode::secret); !written) return fail(written.error());
  return reply;
}

json strip_auth_tokens(json value) {
  if (value.is_object()) {
    value.erase("accessToken");
    value.erase("grantToken");
  }
  return value;
}

json pellow_auth_failure(const std::string& message) {
  return json{{"authorized", false}, {"message", message}, {"ok", false}};
}

json read_pellow_auth_public() { return strip_auth_tokens(read_pellow_auth()); }

std::optional<std::string> grant_of(const json& record) {
  if (!record.is_object()) return std::nullopt;
  auto it = record.find("grantToken");
  if (it == record.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

Status delete_pellow_auth() {
  std::error_code ec;
  fs::remove(pellow_auth_path(), ec);
  if (ec) return fail(io_error_text(ec));
  return {};
}

}  // namespace corvane
