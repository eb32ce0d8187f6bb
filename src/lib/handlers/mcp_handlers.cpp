#include "lib/handlers/mcp_handlers.h"

#include <exception>

#include "mcp/endpoints.h"
#include "mcp/image_mcp.h"
#include "mcp/video_check.h"
#include "mcp/video_mcp.h"
#include "mcp/video_update.h"

namespace corvane::handlers {
namespace {

// Runs the work; a work that ends by an exception answers the command's fixed sentence.
template <class Work>
Answer guarded(std::string_view failed_text, Work work) {
  try {
    auto result = work();
    if (!result) return fail(result.error());
    return answer(result.value());
  } catch (...) {
    return fail(std::string(failed_text));
  }
}

}  // namespace

Answer mcp_status(const Invocation&) {
  return guarded("MCP 状态读取失败", [] { return mcp::video_mcp_status(); });
}

Answer install_video_mcp(const Invocation& call) {
  return guarded("MCP 安装任务失败", [&] {
    return mcp::install_video_mcp_package(call.args.optional_text("expectedVersion"),
                                          call.args.optional_text("installDirectory"));
  });
}

Answer save_video_mcp(const Invocation& call) {
  return guarded("MCP 保存任务失败", [&]() -> Result<nlohmann::json> {
    auto settings = mcp::decode_video_settings(call.args.value("settings"));
    if (!settings) return fail(settings.error());
    return mcp::save_video_mcp_settings(*settings, call.args.text("revision"));
  });
}

Answer remove_video_mcp(const Invocation& call) {
  return guarded("MCP 配置移除失败", [&] { return mcp::remove_video_mcp_entry(call.args.text("revision")); });
}

Answer check_video_mcp(const Invocation&) {
  return guarded("连接检查失败", [] { return mcp::check_video_mcp_connection(); });
}

Answer check_mcp_update(const Invocation&) {
  return guarded("MCP 更新检查失败", [] { return mcp::check_video_mcp_update(); });
}

Answer query_video_models(const Invocation& call) {
  return guarded("模型查询失败", [&] {
    return mcp::query_video_models_work(call.args.text("baseUrl"), call.args.optional_text("apiKey"),
                                        call.args.text("revision"));
  });
}

Answer image_mcp_status(const Invocation&) {
  return guarded("生图 MCP 状态读取失败", [] { return mcp::image_mcp_status_report(); });
}

Answer save_image_mcp(const Invocation& call) {
  return guarded("生图 MCP 保存任务失败", [&]() -> Result<nlohmann::ordered_json> {
    auto settings = mcp::decode_image_settings(call.args.value("settings"));
    if (!settings) return fail(settings.error());
    return mcp::save_image_mcp_settings(*settings, call.args.text("revision"));
  });
}

Answer remove_image_mcp(const Invocation& call) {
  return guarded("生图 MCP 配置移除失败", [&] { return mcp::remove_image_mcp_entry(call.args.text("revision")); });
}

Answer check_image_mcp(const Invocation& call) {
  return guarded("生图 MCP 检查失败", [&] { return mcp::check_image_mcp_config(call.args.text("revision")); });
}

Answer query_image_models(const Invocation& call) {
  return guarded("生图模型查询失败", [&] {
    return mcp::query_image_models_work(call.args.text("baseUrl"), call.args.optional_text("apiKey"),
                                        call.args.text("revision"));
  });
}

}  // namespace corvane::handlers
