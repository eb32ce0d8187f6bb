#pragma once
// How much credit is left with one provider. Only DeepSeek's API host can be asked with an API
// key; every other base answers at once that its balance cannot be queried.
#include <optional>

#include <nlohmann/json.hpp>

#include "lib/common/http_client.h"
#include "lib/common/result.h"
#include "models/provider.h"

namespace corvane::models {

// The first entry whose `currency` is CNY in any letter case, or none.
const nlohmann::json* pick_cny_balance(const nlohmann::json& entries);

// A number, or a string that reads in full as a decimal floating-point number ("inf" too).
std::optional<double> numeric_field(const nlohmann::json& object, std::string_view key);

// One GET of the balance address: the reply, or the error text.
Result<nlohmann::json> balance_http_get(const HttpClient& client, const std::string& token, const std::string& url);

// Blocking; never fails: every outcome is one ProviderBalance object.
nlohmann::json fetch_balance_for_provider(const Provider& provider);

}  // namespace corvane::models
