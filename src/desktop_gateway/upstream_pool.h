#pragma once
// Idle upstream clients, each holding at most one open connection to one provider, kept for
// the next call to the same scheme, host, port and proxy. A client is lent to one call at a
// time, so two calls never share a connection; one that stayed idle too long is closed.
#include <chrono>
#include <condition_variable>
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
  // By pool key: clients whose call has given its caller the whole answer but which are not
  // back yet. The caller may send its next call at once; that call waits for such a client
  // instead of opening a second connection.
  std::map<std::string, int> returning;
  std::condition_variable returned;

  UpstreamPool() = default;
  UpstreamPool(const UpstreamPool&) = delete;
  UpstreamPool& operator=(const UpstreamPool&) = delete;
  ~UpstreamPool();
};

// The key of a call: scheme, host, port and the proxy it goes through.
std::string upstream_pool_key(const std::string& scheme, const std::string& host, const std::string& port,
                              const std::string& proxy);

// An idle client for the key (its connection possibly still open), or a new one; null when
// no client can be made. Clients idle for longer than `max_idle` are closed first. While a
// client of the key is on its way back, the call waits for it (at most `return_wait`).
CURL* take_upstream_client(UpstreamPool& pool, const std::string& key, std::chrono::milliseconds max_idle,
                           std::chrono::milliseconds return_wait = std::chrono::milliseconds(50));
// The client of a call for `key` is on its way back (its caller has the whole answer).
void upstream_client_returning(UpstreamPool& pool, const std::string& key);
// A client announced as on its way back is back in the pool, or was closed.
void upstream_client_settled(UpstreamPool& pool, const std::string& key);
// Puts a client back after a call that ended cleanly.
void return_upstream_client(UpstreamPool& pool, const std::string& key, CURL* client);
// Closes the clients idle for longer than `max_idle` (all of them for zero).
void drop_idle_upstreams(UpstreamPool& pool, std::chrono::milliseconds max_idle);
// Keeping on or off; off closes every idle client at once.
void keep_upstreams(UpstreamPool& pool, bool keep);
// Idle clients kept, counted once the clients on their way back have arrived (waiting at most
// `return_wait` for them).
std::size_t idle_upstream_count(UpstreamPool& pool, std::chrono::milliseconds return_wait = std::chrono::milliseconds(50));

}  // namespace corvane::gateway
