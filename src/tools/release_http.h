#pragma once
// GET requests of the release service with a bounded body.
#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <variant>

#include "lib/common/http_client.h"
#include "lib/common/result.h"

namespace corvane::tools {

struct BoundedResponse {
  HttpResponseHead head;
  std::string body;         // at most limit + 1 bytes
  bool over_limit = false;  // more than `limit` bytes arrived
  bool body_read = false;   // false when `read_body` declined the status
};

// How a bounded GET failed: before the answer's head arrived (the request could not be
// completed) or while its body was read.
struct BoundedError {
  bool after_head = false;
  std::string text;
};

// Sends the request and reads at most limit + 1 bytes of the body. `read_body` decides from
// the status whether the body is read at all (null: always).
std::variant<BoundedResponse, BoundedError> get_bounded(const HttpClient& client, const HttpRequest& request,
                                                        std::size_t limit,
                                                        const std::function<bool(int status)>& read_body = nullptr);

// https://<update host>
std::string update_base_url();

}  // namespace corvane::tools
