#include "models/relay_http.h"

#include <algorithm>

#include "lib/common/http_client.h"
#include "lib/common/settings.h"

namespace corvane {

RelayHttpOutcome relay_http(const std::string& method, const std::string& url, const std::string& grant,
                            std::chrono::milliseconds timeout) {
  RelayHttpOutcome out;
  // The grant goes into a header line: a control character in it (a CR/LF above all) would
  // end that line early and add text of the sender's choosing to the request.
  if (std::any_of(grant.begin(), grant.end(), [](char c) {
        const auto b = static_cast<unsigned char>(c);
        return (b < 0x20 && b != '\t') || b == 0x7f;
      })) {
    out.kind = RelayHttpOutcome::Kind::SendFailed;
    out.error = "授权凭据含有无效字符";
    return out;
  }
  HttpClientOptions options;
  options.user_agent.clear();  // no header of the program's own
  options.request_timeout = timeout;
  options.follow_redirects = false;
  options.decompress = true;
  auto client = HttpClient::create(options);
  if (!client) {
    out.kind = RelayHttpOutcome::Kind::ClientFailed;
    out.error = "无法创建 HTTP 客户端";
    return out;
  }
  HttpRequest request;
  request.method = method;
  request.url = url;
  request.headers = {{"Authorization", "Bearer " + grant}};
  bool over_limit = false;
  auto sent = (*client)->send_streaming(
      request,
      [&](const HttpResponseHead& head) {
        out.status = head.status;
        return true;
      },
      [&](std::string_view piece) {
        if (piece.size() > settings().relay.answer_limit - out.body.size()) {
          over_limit = true;
          return false;
        }
        out.body.append(piece);
        return true;
      });
  if (sent && over_limit) {
    out.kind = RelayHttpOutcome::Kind::BodyFailed;
    out.error = "响应内容过大";
    out.body.clear();
    return out;
  }
  if (!sent) {
    out.kind = out.status > 0 ? RelayHttpOutcome::Kind::BodyFailed : RelayHttpOutcome::Kind::SendFailed;
    out.error = sent.error();
    out.body.clear();
    return out;
  }
  out.status = sent->head.status;
  return out;
}

}  // namespace corvane
