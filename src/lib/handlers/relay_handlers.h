#pragma once
// Command bodies of the relay account; each becomes live when its catalogue row names it.
#include "lib/catalogue.h"

namespace corvane::handlers {

Answer authorize_pellow_balance(const Invocation& call);
Answer refresh_pellow_balance(const Invocation& call);
Answer get_pellow_usage(const Invocation& call);
Answer disconnect_pellow_balance(const Invocation& call);

}  // namespace corvane::handlers
