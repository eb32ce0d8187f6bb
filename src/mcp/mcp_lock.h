#pragma once
// The one process-wide lock of the MCP components' writing operations (installs, saves and
// removals of both servers). A second operation waits for the first. When a holder ends by
// an exception the lock counts as broken for the rest of the process, and every later
// operation fails at once with "MCP 正在处理".
#include <functional>
#include <optional>
#include <string_view>

#include "lib/common/result.h"

namespace corvane::mcp {

inline constexpr std::string_view kMcpBusyText = "MCP 正在处理";

// Runs `work` while holding the lock; the exception of a work that throws passes on after
// the lock has been marked broken. `name` is handed to McpSettings::inside_lock.
template <class T>
Result<T> with_mcp_operation_lock(std::string_view name, const std::function<Result<T>()>& work);

// Whether an earlier holder ended abnormally.
bool mcp_operation_lock_broken();
// Tests only: a fresh lock.
void reset_mcp_operation_lock_for_tests();

// The untyped core the template uses.
void run_locked(std::string_view name, const std::function<void()>& work, bool& refused);

template <class T>
Result<T> with_mcp_operation_lock(std::string_view name, const std::function<Result<T>()>& work) {
  std::optional<Result<T>> out;
  bool refused = false;
  run_locked(name, [&] { out.emplace(work()); }, refused);
  if (refused) return fail(std::string(kMcpBusyText));
  return std::move(*out);
}

}  // namespace corvane::mcp
