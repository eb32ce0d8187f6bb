#pragma once
// Local HTTP and HTTPS servers for tests, on 127.0.0.1 only, over cpp-httplib. HTTPS servers
// use a throw-away test CA made at test time with OpenSSL (server certificate for 127.0.0.1
// and localhost, plus any host names a test asks for). `route_host` sends a production host
// (for example "pellow.com" on port 443) to the local server through the product HTTP
// client's test connect-to mapping and trust file; the changes are undone when the server
// goes away.
#include <filesystem>
#include <atomic>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <httplib.h>

namespace corvane::testing {

// A port that was free a moment ago on 127.0.0.1.
int free_port();

// The process's test CA (made once, in a temporary folder of its own).
struct TestCa {
  std::filesystem::path ca_cert;      // PEM, the trust file to give clients
  std::filesystem::path server_cert;  // PEM, signed by the CA
  std::filesystem::path server_key;   // PEM
};
// Certificates valid for 127.0.0.1, localhost and `extra_hosts` (made once per distinct set).
const TestCa& test_ca(const std::vector<std::string>& extra_hosts = {});

class LocalServer {
 public:
  // tls: HTTPS with the test CA's server certificate (valid for `hosts` too).
  explicit LocalServer(bool tls = false, std::vector<std::string> hosts = {});
  ~LocalServer();
  LocalServer(const LocalServer&) = delete;
  LocalServer& operator=(const LocalServer&) = delete;

  // Register handlers here (before or after start()). The pre-routing handler is taken
  // (it counts requests).
  httplib::Server& server() { return *server_; }
  // Convenience: a fixed answer for GET path.
  void get(const std::string& path, int status, std::string body,
           std::string content_type = "application/octet-stream");

  // Binds 127.0.0.1 on a free port and serves in a thread; waits until it accepts.
  void start();
  void stop();

  int port() const { return port_; }
  bool tls() const { return tls_; }
  // "http(s)://127.0.0.1:PORT" + path.
  std::string url(std::string_view path = "/") const;

  // Requests of the product's HTTP clients for host:port go to this server (and, for TLS,
  // trust the test CA). Undone by the destructor.
  void route_host(const std::string& host, int port = 443);

  // Number of requests served so far.
  int request_count() const { return requests_.load(); }

 private:
  bool tls_;
  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  int port_ = 0;
  std::atomic<int> requests_{0};
  std::vector<std::string> routes_;
  bool trust_set_ = false;
  std::string saved_trust_;
};

// A tiny forward proxy on 127.0.0.1 (plain HTTP, absolute-URI GETs and CONNECT tunnels)
// that counts what passed through it, for proxy-environment tests.
class LocalProxy {
 public:
  LocalProxy();
  ~LocalProxy();
  int port() const { return port_; }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  int requests() const { return requests_.load(); }
  // Request lines / CONNECT targets seen, in order.
  std::vector<std::string> seen() const;
  // From now on every CONNECT is answered with this status and closed (a refusing company
  // proxy); 200 opens the tunnel and closes it at once, before the server said anything.
  void refuse_tunnels(int status);

  struct State;

 private:
  std::shared_ptr<State> state_;
  int port_ = 0;
  std::atomic<int> requests_{0};
};

}  // namespace corvane::testing
