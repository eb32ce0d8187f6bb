#pragma once
// Opening web pages in the user's default browser.
#include <string>

#include "lib/common/result.h"
#include "platform/desktop.h"

namespace corvane {

// The fixed download page for `id` ("vscode", "node", "git"), else the product's own site.
std::string source_page_address(const std::string& id);

// Trims, parses as an absolute URL and accepts only http and https; answers the
// normalised address (scheme and host in lower case, default port dropped, root path added).
Result<std::string> checked_external_url(const std::string& url);

Status open_source(platform::Desktop& desktop, const std::string& id);
Status open_external_url(platform::Desktop& desktop, const std::string& url);

}  // namespace corvane
