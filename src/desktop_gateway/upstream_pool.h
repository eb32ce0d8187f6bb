#pragma once
// Idle upstream clients, each holding at most one open connection to one provider, kept for
// the next call to the same scheme, host, port and proxy. A client is lent to one call at a
// time, so two calls never share a connection; one that stayed idle too long is closed.
#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <vector>

typedef void CURL;

namespace corvane::gateway {

// What a client keeps between its calls besides the connection (upstream.cpp sets it as the
// client's CURLOPT_PRIVATE); it goes with the client.
struct UpstreamClientData {
  virtual ~UpstreamClientData() = default;
};
// The data kept in a client, or null.
UpstreamClientData* upstream_client_data(CURL* client);
// Frees a client with the data kept in it.
void close_upstream_client(CURL* client);

struct UpstreamPool {
  using Clock = std::chrono::steady_clock;
  struct Idle {
    CURL* client = nullptr;
    Clock::time_point since;
  };
  std::mutex mutex;
  std::map<std::string, std::vector<Idle>> idle;  // by pool key, the most recently used last
  bool keep = true;                               // false: clients given back are closed

  UpstreamPool() = default;
  UpstreamPool(const UpstreamPool&) = delete;
  UpstreamPool& operator=(const UpstreamPool&) = delete;
  ~UpstreamPool();
};

// The key of a call: scheme, host, port and the proxy it goes through.
std::string upstream_pool_key(const std::string& scheme, const std::string& host, const std::string& port,
                              const std::string& proxy);

// An idle client for the key (its connection possibly still open), or a new one; null when
// no client can be made. Clients idle for longer than `max_idle` are closed first.
CURL* take_upstream_client(UpstreamPool& pool, const std::string& key, std::chrono::milliseconds max_idle);
// Puts a client back after a call that ended cleanly.
void return_upstream_client(UpstreamPool& pool, const std::string& key, CURL* client);
// Closes the clients idle for longer than `max_idle` (all of them for zero).
void drop_idle_upstreams(UpstreamPool& pool, std::chrono::milliseconds max_idle);
// Keeping on or off; off closes every idle client at once.
void keep_upstreams(UpstreamPool& pool, bool keep);
// Idle clients kept right now.
std::size_t idle_upstream_count(UpstreamPool& pool);

}  // namespace corvane::gateway
