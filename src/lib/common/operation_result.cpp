#include "lib/common/operation_result.h"

namespace corvane {

OperationResult operation_success(std::string message) {
  OperationResult r;
  r.ok = true;
  r.message = std::move(message);
  return r;
}

OperationResult operation_failure(std::string message) {
  OperationResult r;
  r.ok = false;
  r.stderr_text = message;
  r.message = std::move(message);
  return r;
}

nlohmann::ordered_json to_json(const ToolStatus& s) {
  nlohmann::ordered_json j;
  j["id"] = s.id;
  j["installed"] = s.installed;
  j["version"] = s.version;
  j["path"] = s.path;
  if (!s.skipped.empty()) j["skipped"] = s.skipped;
  return j;
}

nlohmann::ordered_json to_json(const OperationResult& r) {
  nlohmann::ordered_json j;
  j["ok"] = r.ok;
  if (!r.message.empty()) j["message"] = r.message;
  if (!r.stdout_text.empty()) j["stdout"] = r.stdout_text;
  if (!r.stderr_text.empty()) j["stderr"] = r.stderr_text;
  if (r.detected) j["detected"] = to_json(*r.detected);
  if (!r.file.empty()) j["file"] = r.file;
  return j;
}

}  // namespace corvane
