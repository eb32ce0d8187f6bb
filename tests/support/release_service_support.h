#pragma once
// A local HTTPS release service for the release and self-update tests: the update host and
// an object-storage host both answer from one server on 127.0.0.1.
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "lib/common/settings.h"
#include "support/local_server.h"
#include "support/settings_guard.h"
#include "support/temp_env.h"

namespace corvane::tools::test {

inline constexpr const char* kUpdateHost = "update.corvane.test";
inline constexpr const char* kStorageHost = "bucket.cos.ap-test.myqcloud.com";

inline nlohmann::json release_entry(const std::string& id, const std::string& version, const std::string& file,
                                    const std::string& sha = std::string(64, 'a')) {
  return {{"id", id},
          {"version", version},
          {"downloadUrl", std::string("https://") + kStorageHost + "/" + file},
          {"sha256", sha},
          {"notes", id + " " + version},
          {"platform", "windows-x86_64"},
          {"enabled", true}};
}

class ReleaseServer {
 public:
  ReleaseServer() : server_(true, {kUpdateHost, kStorageHost}) {
    settings().tools.update_host = kUpdateHost;
    // One request per connection: a kept-alive idle connection would hold up the server's stop.
    server_.server().set_keep_alive_max_count(1);
    server_.start();
    server_.route_host(kUpdateHost, 443);
    server_.route_host(kStorageHost, 443);
    http().Get("/corvane-api/software-releases", [this](const httplib::Request& req, httplib::Response& res) {
      record(req);
      std::lock_guard lock(mutex_);
      res.status = list_status_;
      res.set_content(list_body_, "application/json");
    });
  }

  httplib::Server& http() { return server_.server(); }
  corvane::testing::LocalServer& local() { return server_; }

  // The list answers with this status and body.
  // The list answers with this status and body from now on.
  void list(int status, const std::string& body) {
    std::lock_guard lock(mutex_);
    list_status_ = status;
    list_body_ = body;
  }
  void list_releases(const std::vector<nlohmann::json>& releases) {
    list(200, nlohmann::json{{"ok", true}, {"releases", releases}}.dump());
  }
  void file(const std::string& name, int status, const std::string& body) {
    http().Get("/" + name, [this, status, body](const httplib::Request& req, httplib::Response& res) {
      record(req);
      res.status = status;
      res.set_content(body, "application/octet-stream");
    });
  }

  void record(const httplib::Request& req) {
    std::lock_guard lock(mutex_);
    requests_.push_back(req);
  }
  std::vector<httplib::Request> requests() {
    std::lock_guard lock(mutex_);
    return requests_;
  }
  std::size_t requests_to(const std::string& path) {
    std::size_t n = 0;
    for (const auto& r : requests()) n += r.path == path ? 1 : 0;
    return n;
  }

 private:
  corvane::testing::SettingsGuard guard_;
  corvane::testing::LocalServer server_;
  std::mutex mutex_;
  std::vector<httplib::Request> requests_;
  int list_status_ = 404;
  std::string list_body_;
};

}  // namespace corvane::tools::test
