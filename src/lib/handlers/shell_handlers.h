#pragma once
#include "lib/catalogue.h"

namespace corvane::handlers {

Answer get_install_root(const Invocation& call);
Answer set_install_root(const Invocation& call);
Answer open_source(const Invocation& call);
Answer open_external_url(const Invocation& call);

// The five synchronous commands of the relay account and the balance alert.
Answer read_pellow_balance_auth(const Invocation& call);
Answer read_balance_alert(const Invocation& call);
Answer dismiss_balance_alert(const Invocation& call);
Answer open_balance_home(const Invocation& call);

}  // namespace corvane::handlers
