#pragma once
// One request to the relay service: a shared-kind client of its own for that one request (no
// redirects, compressed bodies decoded, the decoded answer capped), the grant as a bearer
// token and no other header of the program's own (no user agent).
#include <chrono>
#include <string>

#include "lib/common/url.h"  // form_urlencode, url_with_query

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

}  // namespace corvane
