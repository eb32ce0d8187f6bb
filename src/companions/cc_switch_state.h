#pragma once
// CC Switch's state as the program needs it: installed, running, the port of its local route
// for Claude and whether anything listens there, whether the route is on, the current
// providers of Claude Code and Claude Desktop and whether they disagree. CC Switch's database
// is read only by a fixed Node.js script; the reader never fails (unknown parts keep defaults).
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace corvane::companions {

struct CcSwitchState {
  bool installed = false;
  bool running = false;
  int port = 15721;
  bool port_open = false;
  bool route_enabled = false;
  std::string claude_provider;
  std::string desktop_provider;
  bool provider_mismatch = false;
};

// The eight ccSwitch… keys, sorted.
nlohmann::json to_json(const CcSwitchState& state);

// <profile>/.cc-switch, or none when the profile folder is unknown.
std::optional<std::filesystem::path> cc_switch_data_dir();

// The Node.js that runs CC Switch's scripts: the first candidate of "node" that is a file,
// else where.exe's node.exe, else none. A candidate `tools::runnable_candidate` refuses counts
// as absent.
std::optional<std::filesystem::path> find_node();

// True when the Claude name is not empty and the Desktop name is "Claude Desktop Official"
// or differs (ASCII letters compared without case).
bool provider_mismatch(std::string_view claude, std::string_view desktop);

// Whether a TCP connection to 127.0.0.1:port is accepted within the probe time-out.
bool local_port_open(int port);

// Applies the state script's output (its fields one by one) to the state.
void apply_state_output(std::string_view output, CcSwitchState& state);

CcSwitchState read_cc_switch_state();

}  // namespace corvane::companions
