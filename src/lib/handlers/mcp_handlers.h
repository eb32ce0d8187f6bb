#pragma once
// Command bodies of this subsystem; each becomes live when its catalogue row names it.
#include "lib/catalogue.h"

namespace corvane::handlers {

Answer mcp_status(const Invocation& call);
Answer install_video_mcp(const Invocation& call);
Answer save_video_mcp(const Invocation& call);
Answer remove_video_mcp(const Invocation& call);
Answer check_video_mcp(const Invocation& call);
Answer check_mcp_update(const Invocation& call);
Answer query_video_models(const Invocation& call);

Answer image_mcp_status(const Invocation& call);
Answer save_image_mcp(const Invocation& call);
Answer remove_image_mcp(const Invocation& call);
Answer check_image_mcp(const Invocation& call);
Answer query_image_models(const Invocation& call);

}  // namespace corvane::handlers
