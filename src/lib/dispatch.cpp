#include "lib/dispatch.h"

#include <exception>
#include <memory>

#include "lib/catalogue.h"
#include "lib/common/json_depth.h"
#include "lib/common/text.h"
#include "lib/runtime.h"

namespace corvane {
using nlohmann::json;

namespace {

// Whatever a body produced leaves as valid UTF-8: a parser's message or a child's output
// quoted in an error text may hold stray bytes, which become U+FFFD here and nowhere else.
std::string well_formed(std::string text) {
  if (valid_utf8(text)) return text;
  return utf8_lossy(text);
}

platform::Reply to_reply(const Answer& a) {
  if (a) return platform::Reply::value(well_formed(a.value()));
  return platform::Reply::error(well_formed(a.error()));
}

// Decodes the arguments, runs the body and answers; a body that throws answers the
// failure's description, and later calls are not affected.
platform::Reply run_body(const CommandRow& row, const AppHandle& app, const std::string& args_json) {
  try {
    const std::string_view text = args_json.empty() ? std::string_view("{}") : std::string_view(args_json);
    // Arguments nested too deep are never read: said as what they are, not as a key missing.
    if (auto deep = first_bracket_deeper_than(text, kJsonDepthLimit)) {
      return platform::Reply::error("命令 " + std::string(row.name) + " 的参数无效：" + json_too_deep_text(text, *deep));
    }
    json object = parse_json_guarded(text);
    if (object.is_discarded()) object = json::object();
    auto args = decode_args(row.name, row.args, object);
    if (!args) return platform::Reply::error(args.error());
    Invocation call{app, args.value()};
    return to_reply(row.body(call));
  } catch (const std::exception& e) {
    return platform::Reply::error(well_formed(std::string("task panicked: ") + e.what()));
  } catch (...) {
    return platform::Reply::error("task panicked");
  }
}

}  // namespace

std::string command_not_found_text(const std::string& name) { return "command " + name + " not found"; }

const CommandRow* find_live_command(std::string_view name) {
  const CommandRow* row = find_command_row(name);
  return row != nullptr && row->body != nullptr ? row : nullptr;
}

void dispatch_row(const CommandRow& row, const AppHandle& app, platform::CommandCall call) {
  if (row.mode == Mode::Sync) {
    // Synchronous commands take no page argument: whatever the page sent is ignored.
    call.respond(run_body(row, app, "{}"));
    return;
  }

  auto shared = std::make_shared<platform::CommandCall>(std::move(call));
  const CommandRow* r = &row;
  auto task = [r, app, shared] { shared->respond(run_body(*r, app, shared->args_json)); };
  if (row.mode == Mode::Async) {
    runtime::spawn(std::move(task));
  } else {
    runtime::spawn_blocking(std::move(task));
  }
}

bool invoke_handler(const AppHandle& app, platform::CommandCall call) {
  const CommandRow* row = find_live_command(call.name);
  if (row == nullptr) return false;
  dispatch_row(*row, app, std::move(call));
  return true;
}

}  // namespace corvane
