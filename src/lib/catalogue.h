#pragma once
// The command catalogue: every command the page can call, with its argument keys and
// kinds, its mode and its body. A row whose body is null is not live yet: the dispatcher
// treats its name like any unknown name.
#include <span>
#include <string_view>
#include <vector>

#include "lib/answer.h"
#include "lib/app_handle.h"
#include "lib/args.h"

namespace corvane {

enum class Mode { Sync, Async, Blocking };

struct Invocation {
  const AppHandle& app;
  const Args& args;
};

using Body = Answer (*)(const Invocation&);

struct CommandRow {
  std::string_view name;
  std::vector<ArgSpec> args;
  Mode mode;
  Body body;  // null until the command's work exists
};

const std::vector<CommandRow>& catalogue();

// The row of exactly this name (byte for byte), live or not.
const CommandRow* find_command_row(std::string_view name);

}  // namespace corvane
