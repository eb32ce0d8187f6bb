#include "support/tls_probe.h"

#include "lib/common/http_client.h"
#include "platform/os.h"
#include "support/local_server.h"

namespace corvane::testing {

bool refuses_untrusted_servers() {
  static const bool refused = [] {
    LocalServer server(true);
    server.get("/probe", 200, "accepted");
    server.start();
    auto client = HttpClient::create(shared_client_options());
    if (!client) return true;
    return !(*client)->get(server.url("/probe"));
  }();
  return refused;
}

const char* local_tls_host() { return platform::is_windows() ? "localhost" : "127.0.0.1"; }

}  // namespace corvane::testing
