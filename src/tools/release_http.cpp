#include "tools/release_http.h"

#include "lib/common/settings.h"

namespace corvane::tools {

std::variant<BoundedResponse, BoundedError> get_bounded(const HttpClient& client, const HttpRequest& request,
                                                        std::size_t limit,
                                                        const std::function<bool(int status)>& read_body) {
  BoundedResponse out;
  bool head_seen = false;
  auto result = client.send_streaming(
      request,
      [&](const HttpResponseHead& head) {
        head_seen = true;
        out.head = head;
        out.body_read = !read_body || read_body(head.status);
        return out.body_read;
      },
      [&](std::string_view piece) {
        const std::size_t room = limit + 1 - out.body.size();
        out.body.append(piece.substr(0, std::min(room, piece.size())));
        if (out.body.size() > limit) {
          out.over_limit = true;
          return false;
        }
        return true;
      });
  if (!result) return BoundedError{head_seen, result.error()};
  if (!head_seen) out.head = result->head;
  return out;
}

std::string update_base_url() { return "https://" + settings().tools.update_host; }

}  // namespace corvane::tools
