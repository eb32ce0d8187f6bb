#include "models/relay_record.h"

#include <fstream>
#include <sstream>

#include "platform/os.h"

namespace corvane {
namespace fs = std::filesystem;
using nlohmann::json;

std::optional<fs::path> pellow_auth_path() {
  auto local = platform::known_folder(platform::KnownFolder::LocalAppData);
  if (!local) return std::nullopt;
  return *local / "Corvane" / "pellow-balance-auth.json";
}

json read_pellow_auth() {
  auto path = pellow_auth_path();
  if (!path) return nullptr;
  std::ifstream in(*path, std::ios::binary);
  if (!in) return nullptr;
  std::ostringstream buf;
  buf << in.rdbuf();
  json value = json::parse(buf.str(), nullptr, false);
  if (value.is_discarded()) return nullptr;
  return value;
}

json read_pellow_auth_public() {
  json record = read_pellow_auth();
  if (!record.is_object()) return json{{"authorized", false}};
  record.erase("accessToken");
  record.erase("grantToken");
  return record;
}

}  // namespace corvane
