#include "models/relay_api.h"

#include <filesystem>
#include <system_error>

#include "lib/answer.h"
#include "lib/common/json_depth.h"
#include "lib/common/settings.h"
#include "models/credentials.h"
#include "models/relay_http.h"
#include "models/relay_record.h"

namespace corvane {
using nlohmann::json;

namespace {

constexpr const char* kBalancePath = "/api/corvane/balance";
constexpr const char* kUsagePath = "/api/corvane/usage";
constexpr const char* kRevokePath = "/api/corvane/grants/current";

const RelaySettings& relay() { return settings().relay; }

}  // namespace

Result<json> request_pellow_balance(const std::string& grant) {
  const auto outcome = relay_http("GET", relay().relay_base + kBalancePath, grant, relay().request_timeout);
  switch (outcome.kind) {
    case RelayHttpOutcome::Kind::ClientFailed:
      return fail(outcome.error);
    case RelayHttpOutcome::Kind::SendFailed:
      return fail("连接余额授权服务失败：" + outcome.error);
    case RelayHttpOutcome::Kind::BodyFailed:
      return fail("余额授权服务返回了无法识别的数据");
    case RelayHttpOutcome::Kind::Answered:
      break;
  }
  json reply = parse_json_guarded(outcome.body);
  if (reply.is_discarded()) return fail("余额授权服务返回了无法识别的数据");
  const bool success_status = outcome.status >= 200 && outcome.status <= 299;
  const bool ok_true = reply.is_object() && reply.contains("ok") && reply["ok"].is_boolean() && reply["ok"].get<bool>();
  if (success_status && ok_true) {
    reply["grantToken"] = grant;
    return reply;
  }
  if (reply.is_object() && reply.contains("message") && reply["message"].is_string()) {
    return fail(reply["message"].get<std::string>());
  }
  return fail("余额授权已失效");
}

Result<json> refresh_pellow_balance(const AppHandle& app) {
  const auto grant = grant_of(read_pellow_auth());
  json payload;
  if (!grant) {
    // A protected grant behind a key file that cannot be read now is not gone: keep the
    // record for when the key reads again instead of forgetting the account.
    std::error_code ec;
    if (std::filesystem::exists(pellow_auth_path(), ec)) {
      if (auto key = models::check_credential_key(); !key) return fail(key.error());
    }
    (void)delete_pellow_auth();
    payload = pellow_auth_failure("授权已过期，请重新登录");
  } else if (auto reply = request_pellow_balance(*grant); !reply) {
    (void)delete_pellow_auth();
    payload = pellow_auth_failure(reply.error() + "，请重新登录授权");
  } else {
    auto saved = save_pellow_auth(std::move(reply.value()));
    if (!saved) return fail(saved.error());
    payload = strip_auth_tokens(std::move(saved.value()));
  }
  app.emit("pellow-balance-result", json_text(payload));
  return payload;
}

std::uint32_t usage_page_size(std::optional<std::uint32_t> limit) {
  const std::uint32_t size = limit.value_or(30);
  if (size == 0) return 1;
  if (size > 50) return 50;
  return size;
}

Result<json> get_pellow_usage(std::optional<std::int64_t> cursor, std::optional<std::uint32_t> limit) {
  const std::uint32_t page = usage_page_size(limit);
  const auto grant = grant_of(read_pellow_auth());
  if (!grant) {
    return json{{"authorized", false}, {"message", "请先在首页授权Pellow API 账户"}, {"ok", false}};
  }
  std::string query = "limit=" + std::to_string(page);
  if (cursor && *cursor > 0) query += "&cursor=" + std::to_string(*cursor);
  const auto address = url_with_query(relay().relay_base + kUsagePath, query);
  if (!address.ok) return fail(address.error);

  const auto outcome = relay_http("GET", address.url, *grant, relay().request_timeout);
  switch (outcome.kind) {
    case RelayHttpOutcome::Kind::ClientFailed:
      return fail(outcome.error);
    case RelayHttpOutcome::Kind::SendFailed:
      return fail("连接请求记录服务失败：" + outcome.error);
    case RelayHttpOutcome::Kind::BodyFailed:
      if (outcome.status == 404) break;
      return fail("请求记录服务返回了无法识别的数据");
    case RelayHttpOutcome::Kind::Answered:
      break;
  }
  if (outcome.status == 404) {
    return json{{"authorized", true}, {"message", "Pellow API 请求记录服务尚未上线，请更新服务端"}, {"ok", false}};
  }
  json reply = parse_json_guarded(outcome.body);
  if (reply.is_discarded()) return fail("请求记录服务返回了无法识别的数据");
  return reply;
}

Result<json> disconnect_pellow_balance() {
  if (const auto grant = grant_of(read_pellow_auth())) {
    // The relay forgets the grant on its side; whatever it answers, this machine forgets it too.
    (void)relay_http("DELETE", relay().relay_base + kRevokePath, *grant, relay().request_timeout);
  }
  if (auto deleted = delete_pellow_auth(); !deleted) return fail(deleted.error());
  return json{{"authorized", false}, {"ok", true}};
}

}  // namespace corvane
