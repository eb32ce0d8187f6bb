#pragma once
// The result record of the commands that install, uninstall, repair or write something,
// and the detected state of one tool.
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace corvane {

struct ToolStatus {
  std::string id;
  bool installed = false;
  std::string version;  // empty when not found
  std::string path;     // empty when not found
  // When nothing was found: why a program found in its place was not run (another account
  // could have planted it), for the page to say; empty otherwise.
  std::string skipped;
};

struct OperationResult {
  bool ok = false;
  std::string message;
  std::string stdout_text;
  std::string stderr_text;
  std::optional<ToolStatus> detected;
  std::string file;
};

OperationResult operation_success(std::string message);
// `ok` false, the text in both `message` and `stderr`.
OperationResult operation_failure(std::string message);

// Declared field order; ToolStatus always writes its first four keys, `skipped` when not empty.
nlohmann::ordered_json to_json(const ToolStatus& status);
// `ok` always; the texts only when not empty; `detected` only when present.
nlohmann::ordered_json to_json(const OperationResult& result);

}  // namespace corvane
