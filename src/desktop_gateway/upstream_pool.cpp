#include "desktop_gateway/upstream_pool.h"

#include <curl/curl.h>

#include <mutex>

namespace corvane::gateway {

namespace {

// Closes the idle clients of all keys that are older than the limit; answers them so that
// they are cleaned up outside the lock.
std::vector<CURL*> take_expired(UpstreamPool& pool, std::chrono::milliseconds max_idle) {
  std::vector<CURL*> expired;
  const auto now = UpstreamPool::Clock::now();
  for (auto it = pool.idle.begin(); it != pool.idle.end();) {
    auto& list = it->second;
    std::erase_if(list, [&](const UpstreamPool::Idle& idle) {
      if (now - idle.since < max_idle) return false;
      expired.push_back(idle.client);
      return true;
    });
    it = list.empty() ? pool.idle.erase(it) : std::next(it);
  }
  return expired;
}

void close_all(const std::vector<CURL*>& clients) {
  for (CURL* c : clients) close_upstream_client(c);
}

}  // namespace

UpstreamClientData* upstream_client_data(CURL* client) {
  char* data = nullptr;
  if (curl_easy_getinfo(client, CURLINFO_PRIVATE, &data) != CURLE_OK) return nullptr;
  return reinterpret_cast<UpstreamClientData*>(data);
}

void close_upstream_client(CURL* client) {
  if (client == nullptr) return;
  UpstreamClientData* data = upstream_client_data(client);
  curl_easy_cleanup(client);
  delete data;
}

UpstreamPool::~UpstreamPool() {
  for (auto& [key, list] : idle) {
    for (auto& entry : list) close_upstream_client(entry.client);
  }
}

std::string upstream_pool_key(const std::string& scheme, const std::string& host, const std::string& port,
                              const std::string& proxy) {
  std::string key = scheme;
  for (const std::string* part : {&host, &port, &proxy}) {
    key += '\n';
    key += *part;
  }
  return key;
}

CURL* take_upstream_client(UpstreamPool& pool, const std::string& key, std::chrono::milliseconds max_idle,
                           std::chrono::milliseconds return_wait) {
  static const bool initialised = [] { return curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; }();
  if (!initialised) return nullptr;
  CURL* client = nullptr;
  std::vector<CURL*> expired;
  {
    std::unique_lock lock(pool.mutex);
    expired = take_expired(pool, max_idle);
    pool.returned.wait_for(lock, return_wait, [&] { return pool.idle.contains(key) || !pool.returning.contains(key); });
    if (auto it = pool.idle.find(key); it != pool.idle.end()) {
      client = it->second.back().client;
      it->second.pop_back();
      if (it->second.empty()) pool.idle.erase(it);
    }
  }
  close_all(expired);
  return client != nullptr ? client : curl_easy_init();
}

void return_upstream_client(UpstreamPool& pool, const std::string& key, CURL* client) {
  {
    std::lock_guard lock(pool.mutex);
    if (pool.keep) {
      pool.idle[key].push_back({client, UpstreamPool::Clock::now()});
      return;
    }
  }
  close_upstream_client(client);
}

void upstream_client_returning(UpstreamPool& pool, const std::string& key) {
  std::lock_guard lock(pool.mutex);
  ++pool.returning[key];
}

void upstream_client_settled(UpstreamPool& pool, const std::string& key) {
  {
    std::lock_guard lock(pool.mutex);
    auto it = pool.returning.find(key);
    if (it != pool.returning.end() && --it->second <= 0) pool.returning.erase(it);
  }
  pool.returned.notify_all();
}

void keep_upstreams(UpstreamPool& pool, bool keep) {
  std::vector<CURL*> dropped;
  {
    std::lock_guard lock(pool.mutex);
    pool.keep = keep;
    if (!keep) dropped = take_expired(pool, std::chrono::milliseconds(0));
  }
  close_all(dropped);
}

void drop_idle_upstreams(UpstreamPool& pool, std::chrono::milliseconds max_idle) {
  std::vector<CURL*> expired;
  {
    std::lock_guard lock(pool.mutex);
    expired = take_expired(pool, max_idle);
  }
  close_all(expired);
}

std::size_t idle_upstream_count(UpstreamPool& pool, std::chrono::milliseconds return_wait) {
  std::unique_lock lock(pool.mutex);
  pool.returned.wait_for(lock, return_wait, [&] { return pool.returning.empty(); });
  std::size_t n = 0;
  for (const auto& [key, list] : pool.idle) n += list.size();
  return n;
}

}  // namespace corvane::gateway
