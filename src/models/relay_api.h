#pragma once
// The relay service's three account requests (balance, usage, revocation), each
// authenticated by the saved grant, and the account commands built on them.
#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "lib/app_handle.h"
#include "lib/common/result.h"

namespace corvane {

// One balance request with this grant: the relay's reply with its grantToken set to the
// grant that was sent, or the error text the page sees.
Result<nlohmann::json> request_pellow_balance(const std::string& grant);

// Re-reads the balance with the saved grant and refreshes the record; emits
// pellow-balance-result with the outcome (except when the record cannot be saved, which
// fails with the write error's text). Every other failure forgets the account.
Result<nlohmann::json> refresh_pellow_balance(const AppHandle& app);

// One page of usage records: `limit` 30 when absent, 0 → 1, above 50 → 50; `cursor` sent
// only when greater than 0.
Result<nlohmann::json> get_pellow_usage(std::optional<std::int64_t> cursor, std::optional<std::uint32_t> limit);

// Asks the relay to revoke the grant (outcome ignored) and deletes the record.
Result<nlohmann::json> disconnect_pellow_balance();

// The page size get_pellow_usage sends for this `limit`.
std::uint32_t usage_page_size(std::optional<std::uint32_t> limit);

}  // namespace corvane
