#pragma once
// Command bodies of this subsystem; each becomes live when its catalogue row names it.
#include "lib/catalogue.h"

namespace corvane::handlers {

Answer image_mcp_status(const Invocation& call);
Answer save_image_mcp(const Invocation& call);
Answer remove_image_mcp(const Invocation& call);
Answer check_image_mcp(const Invocation& call);
Answer query_image_models(const Invocation& call);

}  // namespace corvane::handlers
