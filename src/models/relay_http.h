#pragma once
// One request to the relay service: its own client for that one request, the grant as a
// bearer token and no other header of the program's own (no user agent).
#include <chrono>
#include <string>

namespace corvane {

struct RelayHttpOutcome {
  enum class Kind {
    Answered,      // status and the whole body arrived
    ClientFailed,  // the client could not be built
    SendFailed,    // connection, TLS or time-out before an answer
    BodyFailed,    // an answer started but its body could not be read
  };
  Kind kind = Kind::Answered;
  long status = 0;
  std::string body;
  std::string error;  // the client's error text when not Answered
};

RelayHttpOutcome relay_http(const std::string& method, const std::string& url, const std::string& grant,
                            std::chrono::milliseconds timeout);

// application/x-www-form-urlencoded: letters, digits and *-._ stay, a space becomes '+',
// every other byte is %XX.
std::string form_urlencode(const std::string& text);

// Parses `url` and answers it rebuilt with `query` (already encoded) as its query, or the
// URL parser's error text.
struct UrlBuild {
  bool ok = false;
  std::string url;    // when ok
  std::string error;  // otherwise
};
UrlBuild url_with_query(const std::string& url, const std::string& query);

}  // namespace corvane
