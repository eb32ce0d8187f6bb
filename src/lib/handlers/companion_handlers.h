#pragma once
// Command bodies of this subsystem; each becomes live when its catalogue row names it.
#include <functional>
#include <string_view>

#include "lib/catalogue.h"
#include "lib/common/operation_result.h"

namespace corvane::handlers {

Answer detect_cc_switch(const Invocation& call);
Answer install_cc_switch(const Invocation& call);
Answer uninstall_cc_switch(const Invocation& call);
Answer open_cc_switch_import(const Invocation& call);
Answer detect_clash_verge(const Invocation& call);
Answer install_clash_verge(const Invocation& call);
Answer uninstall_clash_verge(const Invocation& call);
Answer inspect_network_connection(const Invocation& call);

// A detection's status; a detection that ends abnormally answers `prefix` followed by the
// runtime's text for it ("task panicked: …").
Answer detection_answer(std::string_view prefix, const std::function<ToolStatus()>& detect);

}  // namespace corvane::handlers
