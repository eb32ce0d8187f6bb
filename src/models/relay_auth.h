#pragma once
// The relay account's browser authorization: a one-shot loopback listener that receives
// the relay's grant, a small answer page for the browser, and the command that starts it.
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "lib/app_handle.h"
#include "lib/common/result.h"

namespace corvane {

// Binds the callback listener, starts its thread and opens the relay's authorization page
// in the system browser. Answers {"browser":true,"ok":true,"waiting":true}; the outcome
// arrives later as one pellow-balance-result event.
Result<nlohmann::json> authorize_pellow_balance(const AppHandle& app);

// A fresh callback state: 32 bytes from the system's CSPRNG as 64 lowercase hex digits.
Result<std::string> make_callback_state();

// The authorization page: relay base + "/corvane/authorize" with callback and state.
struct AuthorizeAddress {
  bool ok = false;
  std::string url;
  std::string error;
};
AuthorizeAddress authorize_address(int port, const std::string& state);

// What one callback request carried: whether it passed (path /callback, the first state
// equal to the expected one, a grant present) and its percent-decoded grant.
struct CallbackCheck {
  bool passed = false;
  std::string grant;
};
CallbackCheck check_callback_request(const std::string& request_text, const std::string& expected_state);

// The whole HTTP/1.1 response shown in the browser.
std::string auth_result_page(bool success);

}  // namespace corvane
