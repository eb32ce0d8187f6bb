#include "lib/handlers/shell_handlers.h"

#include "desktop_background/balance_monitor.h"
#include "desktop_background/main_window.h"
#include "lib/install_root.h"
#include "lib/links.h"
#include "models/relay_record.h"

namespace corvane::handlers {
using nlohmann::json;
using nlohmann::ordered_json;

namespace {
Answer ok_object() {
  ordered_json out;
  out["ok"] = true;
  return answer(out);
}
}  // namespace

Answer get_install_root(const Invocation& call) {
  auto root = corvane::get_install_root(*call.app.state);
  return root ? answer(json(*root)) : answer_null();
}

Answer set_install_root(const Invocation& call) {
  auto set = corvane::set_install_root(call.args.text("path"), *call.app.state);
  if (!set) return fail(set.error());
  ordered_json out;
  out["ok"] = true;
  out["path"] = set->path;
  return answer(out);
}

Answer open_source(const Invocation& call) {
  if (auto opened = corvane::open_source(*call.app.desktop, call.args.text("id")); !opened) return fail(opened.error());
  return ok_object();
}

Answer open_external_url(const Invocation& call) {
  if (auto opened = corvane::open_external_url(*call.app.desktop, call.args.text("url")); !opened) {
    return fail(opened.error());
  }
  return ok_object();
}

Answer read_pellow_balance_auth(const Invocation&) { return answer(read_pellow_auth_public()); }

Answer read_balance_alert(const Invocation& call) { return current_balance_alert(call.app); }

Answer dismiss_balance_alert(const Invocation& call) {
  close_balance_alert(call.app);
  return answer_null();
}

Answer open_balance_home(const Invocation& call) {
  show_main_window(call.app, true);
  close_balance_alert(call.app);
  return answer_null();
}

}  // namespace corvane::handlers
