#include "lib/handlers/desktop_handlers.h"

#include <exception>

#include "desktop/desktop_detection.h"
#include "desktop/desktop_install.h"
#include "desktop/desktop_shortcut.h"
#include "desktop/route_modes.h"
#include "desktop_gateway/gateway_server.h"

namespace corvane::handlers {
using nlohmann::json;

Answer detect_claude_desktop(const Invocation&) {
  // The row runs on the blocking pool; a detection that ends abnormally gets the prefix.
  try {
    return answer(to_json(detect_claude_desktop_package()));
  } catch (const std::exception& e) {
    return fail(std::string("检测 Claude Desktop 失败：") + e.what());
  } catch (...) {
    return fail("检测 Claude Desktop 失败：task panicked");
  }
}

// A work that ends abnormally reaches the dispatcher, which answers the failure's text alone.
Answer install_claude_desktop(const Invocation& call) {
  return answer_result(install_desktop_package(call.app, call.args.optional_text("installerPath"),
                                               call.args.optional_text("expectedVersion")),
                       [](const OperationResult& r) { return to_json(r); });
}

Answer uninstall_answer(const std::function<Result<OperationResult>()>& work) {
  try {
    return answer_result(work(), [](const OperationResult& r) { return to_json(r); });
  } catch (const std::exception& e) {
    return fail(std::string("执行 Claude Desktop 卸载失败：") + e.what());
  } catch (...) {
    return fail("执行 Claude Desktop 卸载失败：task panicked");
  }
}

Answer uninstall_claude_desktop(const Invocation&) { return uninstall_answer(&uninstall_claude_desktop_package); }

Answer create_claude_desktop_shortcut(const Invocation&) {
  return answer_result(create_desktop_shortcut_flow(), [](const nlohmann::ordered_json& r) { return r; });
}

Answer configure_claude_desktop(const Invocation& call) {
  return answer_json(corvane::configure_claude_desktop(call.app, Provider(call.args.value("provider"))));
}

Answer set_claude_desktop_route(const Invocation& call) {
  auto provider_of = [&](const char* key) -> std::optional<Provider> {
    auto value = call.args.optional_value(key);
    if (!value) return std::nullopt;
    return Provider(*value);
  };
  return answer_json(corvane::set_claude_desktop_route(call.app, call.args.boolean("enabled"),
                                                       provider_of("desktopProvider"), provider_of("cliProvider")));
}

Answer restore_claude_desktop_official(const Invocation& call) {
  auto restored = restore_desktop_official_mode(call.app);
  if (!restored) return fail(restored.error());
  return answer(to_json(restored.value()));
}

Answer start_local_route(const Invocation& call) { return answer_json(gateway::start_local_gateway(call.app)); }
Answer stop_local_route(const Invocation& call) { return answer_json(gateway::stop_local_gateway(call.app)); }
Answer local_route_status(const Invocation& call) { return answer(to_json(gateway::local_gateway_status(call.app))); }

}  // namespace corvane::handlers
