#include "lib/handlers/companion_handlers.h"

#include <exception>
#include <string>

#include "companions/cc_switch.h"
#include "companions/cc_switch_import.h"
#include "companions/companion_install.h"
#include "companions/network_check.h"

namespace corvane::handlers {

namespace {
Answer operation_answer(const Result<OperationResult>& r) {
  if (!r) return fail(r.error());
  return answer(to_json(r.value()));
}
}  // namespace

Answer detection_answer(std::string_view prefix, const std::function<ToolStatus()>& detect) {
  try {
    return answer(to_json(detect()));
  } catch (const std::exception& e) {
    return fail(std::string(prefix) + "task panicked: " + e.what());
  } catch (...) {
    return fail(std::string(prefix) + "task panicked");
  }
}

Answer detect_cc_switch(const Invocation&) {
  return detection_answer("检测 CC Switch 失败：", companions::detect_cc_switch_installation);
}

Answer install_cc_switch(const Invocation& call) {
  return operation_answer(companions::install_cc_switch_package(call.args.optional_text("expectedVersion")));
}

Answer uninstall_cc_switch(const Invocation&) { return operation_answer(companions::uninstall_cc_switch_package()); }

Answer open_cc_switch_import(const Invocation& call) {
  auto done = companions::open_cc_switch_import(call.args.text("url"));
  if (!done) return fail(done.error());
  return answer(done.value());
}

Answer detect_clash_verge(const Invocation&) {
  return detection_answer("检测 Clash Verge 失败：", companions::detect_clash_verge_installation);
}

Answer install_clash_verge(const Invocation& call) {
  return operation_answer(companions::install_clash_verge_package(call.args.optional_text("expectedVersion")));
}

Answer uninstall_clash_verge(const Invocation&) { return operation_answer(companions::uninstall_clash_verge_package()); }

Answer inspect_network_connection(const Invocation&) {
  auto report = companions::inspect_network_state();
  if (!report) return fail(report.error());
  return answer(report.value());
}

}  // namespace corvane::handlers
