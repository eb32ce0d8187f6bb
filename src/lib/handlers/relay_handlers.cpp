#include "lib/handlers/relay_handlers.h"

#include <cstdint>
#include <limits>

#include "models/relay_api.h"
#include "models/relay_auth.h"

namespace corvane::handlers {
using nlohmann::json;

Answer authorize_pellow_balance(const Invocation& call) { return answer_json(corvane::authorize_pellow_balance(call.app)); }

Answer refresh_pellow_balance(const Invocation& call) { return answer_json(corvane::refresh_pellow_balance(call.app)); }

Answer get_pellow_usage(const Invocation& call) {
  // The page's cursor arrives unsigned; the service takes it signed and sends it only when
  // positive. A cursor beyond the signed range is kept at the largest signed value.
  std::optional<std::int64_t> cursor;
  if (const auto raw = call.args.optional_u64("cursor")) {
    constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    cursor = static_cast<std::int64_t>(*raw > kMax ? kMax : *raw);
  }
  return answer_json(corvane::get_pellow_usage(cursor, call.args.optional_u32("limit")));
}

Answer disconnect_pellow_balance(const Invocation&) { return answer_json(corvane::disconnect_pellow_balance()); }

}  // namespace corvane::handlers
