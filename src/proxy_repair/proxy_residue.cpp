#include "proxy_repair/proxy_residue.h"

#include <atomic>
#include <chrono>
#include <exception>
#include <mutex>
#include <optional>
#include <set>

#include "lib/common/elevation_functions.h"
#include "lib/common/path_utf8.h"
#include "lib/common/proxy_script.h"
#include "lib/common/settings.h"
#include "platform/os.h"
#include "tools/tool_catalogue.h"

namespace corvane::proxy_repair {
using nlohmann::json;

std::string_view proxy_repair_library_ps1();

namespace {

constexpr const char* kBusy = "已有代理检测或处理进行中";

struct LastProxyScan {
  std::string scan_id;
  json actions;
  std::chrono::steady_clock::time_point inspected_at;
};

// The lock over the stored scan. A holder that ends by an exception leaves it broken, so
// every later operation is refused until the program restarts.
struct ProxyRepairLock {
  std::mutex mutex;
  bool broken = false;
  std::optional<LastProxyScan> scan;
};

ProxyRepairLock& proxy_repair_lock() {
  static ProxyRepairLock lock;
  return lock;
}

class Held {
 public:
  explicit Held(ProxyRepairLock& lock) : lock_(lock), guard_(lock.mutex, std::try_to_lock), exceptions_(std::uncaught_exceptions()) {}
  ~Held() {
    if (guard_.owns_lock() && std::uncaught_exceptions() > exceptions_) lock_.broken = true;
  }
  bool ok() const { return guard_.owns_lock() && !lock_.broken; }
  std::optional<LastProxyScan>& scan() { return lock_.scan; }

 private:
  ProxyRepairLock& lock_;
  std::unique_lock<std::mutex> guard_;
  int exceptions_;
};

std::chrono::steady_clock::time_point now() {
  const auto& clock = settings().companions.proxy_scan_clock;
  return clock ? clock() : std::chrono::steady_clock::now();
}

// The request with the Git that the library may run: found where detection looks and held to
// its rule, and passed by its full path, because the worker may run elevated and must never
// take the first git.exe on the user's Path. Only a Git the user's processes cannot change
// either (under Program Files) is handed over, the same one to
// the inspection that lists what a clean-up may change. Without one the request carries no "git".
json with_git(json request) {
  if (auto git = tools::elevated_git_candidate()) request["git"] = path_utf8(*git);
  return request;
}

bool is_backup_id(std::string_view id) {
  if (id.size() != 32) return false;
  for (char c : id) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

}  // namespace

std::string_view proxy_repair_own_text() { return proxy_repair_library_ps1(); }

std::string proxy_repair_library() {
  std::string text(proxy_repair_library_ps1());
  if (!text.empty() && text.back() != '\n') text += '\n';
  text += elevation_functions_script();
  return text;
}

std::string new_scan_id() {
  static std::atomic<std::uint64_t> counter{0};
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto ns = since.count() < 0 ? 0 : std::chrono::duration_cast<std::chrono::nanoseconds>(since).count();
  return std::to_string(platform::process_id()) + "-" + std::to_string(ns) + "-" + std::to_string(++counter);
}

Result<json> inspect_proxy_items() {
  Held held(proxy_repair_lock());
  if (!held.ok()) return fail(kBusy);
  held.scan().reset();
  auto answer = run_proxy_script(proxy_repair_library(), with_git(json{{"mode", "inspect"}}));
  if (!answer) return fail(answer.error());
  json scan = std::move(answer.value());
  if (!scan.is_object()) return fail("无效检测结果");
  const auto actions = scan.find("actions");
  if (actions == scan.end() || !actions->is_array()) return fail("检测结果缺少操作快照");
  json kept = std::move(*actions);
  scan.erase("actions");
  if (auto items = scan.find("items"); items == scan.end() || !items->is_array()) return fail("检测结果缺少明细");
  const std::string id = new_scan_id();
  scan["scanId"] = id;
  scan["expiresInSeconds"] = settings().companions.proxy_scan_lifetime.count();
  held.scan() = LastProxyScan{id, std::move(kept), now()};
  return scan;
}

Result<json> clean_proxy_items(const std::string& scan_id, const std::vector<std::string>& item_ids) {
  Held held(proxy_repair_lock());
  if (!held.ok()) return fail(kBusy);
  auto& stored = held.scan();
  if (!stored) return fail("请先检测代理残留");
  if (stored->scan_id != scan_id || now() - stored->inspected_at > settings().companions.proxy_scan_lifetime) {
    return fail("检测结果已过期，请重新检测后清理");
  }
  if (item_ids.empty() || item_ids.size() > 128) return fail("请选择有效清理项目");
  json selection = json::array();
  std::set<std::string> seen;
  for (const auto& id : item_ids) {
    if (!seen.insert(id).second) return fail("清理项目重复，请重新检测");
    const json* match = nullptr;
    for (const auto& action : stored->actions) {
      if (action.is_object() && action.contains("id") && action["id"].is_string() && action["id"] == id) {
        match = &action;
        break;
      }
    }
    if (match == nullptr) return fail("项目不允许清理，请重新检测");
    selection.push_back(*match);
  }
  stored.reset();  // one clean-up per inspection
  return run_proxy_script(proxy_repair_library(), with_git(json{{"actions", std::move(selection)}, {"mode", "clean"}}));
}

Result<json> restore_proxy_backup(const std::string& backup_id) {
  if (!is_backup_id(backup_id)) return fail("备份标识无效");
  Held held(proxy_repair_lock());
  if (!held.ok()) return fail(kBusy);
  held.scan().reset();
  return run_proxy_script(proxy_repair_library(), with_git(json{{"backupId", backup_id}, {"mode", "restore"}}));
}

}  // namespace corvane::proxy_repair
