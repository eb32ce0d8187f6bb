// A stand-in for any outside program in tests (see support/standin.h for the script format).
// It records how it was started into "<self>.standin.log" and answers as "<self>.standin.json"
// says.
#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "standin_os.h"

namespace standin = corvane::standin;

namespace {
namespace fs = std::filesystem;
using nlohmann::json;

std::string read_file(const std::string& path) {
  std::ifstream in(standin::to_path(path), std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

bool base64_decode(const std::string& in, std::string& out) {
  auto val = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
  };
  out.clear();
  unsigned buf = 0;
  int bits = 0;
  for (char c : in) {
    if (c == '=' || c == '\n' || c == '\r' || c == ' ') continue;
    const int v = val(c);
    if (v < 0) return false;
    buf = (buf << 6) | static_cast<unsigned>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<char>((buf >> bits) & 0xFF));
    }
  }
  return true;
}

std::string base64_encode(const std::string& in) {
  static const char* t = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  for (; i + 2 < in.size(); i += 3) {
    const unsigned v = (static_cast<unsigned char>(in[i]) << 16) | (static_cast<unsigned char>(in[i + 1]) << 8) |
                       static_cast<unsigned char>(in[i + 2]);
    out += {t[(v >> 18) & 63], t[(v >> 12) & 63], t[(v >> 6) & 63], t[v & 63]};
  }
  if (in.size() - i == 1) {
    const unsigned v = static_cast<unsigned char>(in[i]) << 16;
    out += {t[(v >> 18) & 63], t[(v >> 12) & 63], '=', '='};
  } else if (in.size() - i == 2) {
    const unsigned v = (static_cast<unsigned char>(in[i]) << 16) | (static_cast<unsigned char>(in[i + 1]) << 8);
    out += {t[(v >> 18) & 63], t[(v >> 12) & 63], t[(v >> 6) & 63], '='};
  }
  return out;
}

std::string utf16le_to_utf8(const std::string& in) {
  std::string out;
  auto put = [&out](unsigned cp) {
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  };
  for (std::size_t i = 0; i + 1 < in.size(); i += 2) {
    unsigned u = static_cast<unsigned char>(in[i]) | (static_cast<unsigned char>(in[i + 1]) << 8);
    if (u >= 0xD800 && u <= 0xDBFF && i + 3 < in.size()) {
      const unsigned lo = static_cast<unsigned char>(in[i + 2]) | (static_cast<unsigned char>(in[i + 3]) << 8);
      if (lo >= 0xDC00 && lo <= 0xDFFF) {
        u = 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00);
        i += 2;
      }
    }
    put(u);
  }
  return out;
}

bool iequals(const std::string& a, const char* b) {
  const std::size_t n = std::strlen(b);
  if (a.size() != n) return false;
  for (std::size_t i = 0; i < n; ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

// The PowerShell script given by -Command or -EncodedCommand, if any.
std::string script_of(const std::vector<std::string>& args) {
  for (std::size_t i = 0; i + 1 < args.size(); ++i) {
    if (iequals(args[i], "-Command") || iequals(args[i], "-c")) return args[i + 1];
    if (iequals(args[i], "-EncodedCommand") || iequals(args[i], "-enc") || iequals(args[i], "-e")) {
      std::string bytes;
      if (base64_decode(args[i + 1], bytes)) return utf16le_to_utf8(bytes);
    }
  }
  return "";
}

// The script an elevation launcher starts: the Base64 text after "-EncodedCommand " inside
// its -ArgumentList, decoded; "" when the script launches nothing.
std::string launched_script(const std::string& launcher) {
  if (launcher.find("-ArgumentList") == std::string::npos) return "";
  const std::string key = "-EncodedCommand ";
  const std::size_t at = launcher.find(key);
  if (at == std::string::npos) return "";
  std::size_t end = at + key.size();
  while (end < launcher.size() && (std::isalnum(static_cast<unsigned char>(launcher[end])) || launcher[end] == '+' ||
                                   launcher[end] == '/' || launcher[end] == '=')) {
    ++end;
  }
  std::string bytes;
  if (!base64_decode(launcher.substr(at + key.size(), end - at - key.size()), bytes)) return "";
  return utf16le_to_utf8(bytes);
}

// The path of the script's first WriteAllText('...': a single-quoted literal whose doubled
// quotes (' and U+2018..U+201B) stand for one.
std::string first_write_target(const std::string& script) {
  const std::string key = "WriteAllText('";
  const std::size_t at = script.find(key);
  if (at == std::string::npos) return "";
  static const std::string quotes[] = {"'", "\xE2\x80\x98", "\xE2\x80\x99", "\xE2\x80\x9A", "\xE2\x80\x9B"};
  std::string out;
  std::size_t i = at + key.size();
  while (i < script.size()) {
    bool quote = false;
    for (const auto& q : quotes) {
      if (script.compare(i, q.size(), q) != 0) continue;
      quote = true;
      if (script.compare(i + q.size(), q.size(), q) == 0) {
        out += q;
        i += 2 * q.size();
        break;
      }
      return out;
    }
    if (!quote) out.push_back(script[i++]);
  }
  return out;
}

std::string tag_of(const std::string& script) {
  std::size_t i = 0;
  while (i < script.size() && std::isspace(static_cast<unsigned char>(script[i]))) ++i;
  if (script.compare(i, 2, "<#") != 0) return "";
  const std::size_t end = script.find("#>", i + 2);
  if (end == std::string::npos) return "";
  std::string name = script.substr(i + 2, end - i - 2);
  while (!name.empty() && std::isspace(static_cast<unsigned char>(name.front()))) name.erase(0, 1);
  while (!name.empty() && std::isspace(static_cast<unsigned char>(name.back()))) name.pop_back();
  return name;
}

std::string from_hex(const std::string& hex) {
  std::string out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  }
  return out;
}

bool contains(const std::string& hay, const std::string& needle) { return hay.find(needle) != std::string::npos; }

// The request of a PowerShell request run: the second standard-input line, Base64 of JSON.
json request_of(const std::string& input) {
  const std::size_t first = input.find('\n');
  if (first == std::string::npos) return nullptr;
  std::size_t end = input.find('\n', first + 1);
  if (end == std::string::npos) end = input.size();
  std::string bytes;
  if (!base64_decode(input.substr(first + 1, end - first - 1), bytes)) return nullptr;
  json value = json::parse(bytes, nullptr, false);
  return value.is_discarded() ? json(nullptr) : value;
}

std::string text_at(const json& value, const std::string& pointer) {
  try {
    const json& v = value.at(json::json_pointer(pointer));
    return v.is_string() ? v.get<std::string>() : v.dump();
  } catch (const std::exception&) {
    return "";
  }
}

// The value at the pointer as JSON text; null when there is none.
std::string json_at(const json& value, const std::string& pointer) {
  try {
    return value.at(json::json_pointer(pointer)).dump(-1, ' ', false, json::error_handler_t::replace);
  } catch (const std::exception&) {
    return "null";
  }
}

// Placeholders in paths and output: {argrest:PREFIX} the rest of the first argument that
// starts with PREFIX, {env:NAME} a variable, {request:/pointer} a value of the request, and
// {request-json:/pointer} that value as JSON text (quoted and escaped, for answers in JSON).
std::string expand(std::string text, const std::vector<std::string>& args, const json& request) {
  static const char* const kinds[] = {"{argrest:", "{env:", "{request:", "{request-json:"};
  std::size_t from = 0;
  for (;;) {
    std::size_t at = std::string::npos;
    std::string kind;
    for (const char* k : kinds) {
      const std::size_t found = text.find(k, from);
      if (found < at) {
        at = found;
        kind = k;
      }
    }
    if (at == std::string::npos) break;
    const std::size_t end = text.find('}', at);
    if (end == std::string::npos) break;
    const std::string name = text.substr(at + kind.size(), end - at - kind.size());
    std::string value;
    if (kind == "{argrest:") {
      for (const auto& a : args) {
        if (a.rfind(name, 0) == 0) {
          value = a.substr(name.size());
          break;
        }
      }
    } else if (kind == "{env:") {
      value = standin::variable(name);
    } else if (kind == "{request-json:") {
      value = json_at(request, name);
    } else {
      value = text_at(request, name);
    }
    text.replace(at, end - at + 1, value);
    from = at + value.size();
  }
  return text;
}

bool matches(const json& rule, const std::vector<std::string>& args, const std::string& script, const std::string& tag,
             const std::string& input, long call, long script_call) {
  if (rule.contains("request")) {
    const json request = request_of(input);
    for (const auto& [pointer, want] : rule["request"].items()) {
      try {
        if (request.at(json::json_pointer(pointer)) != want) return false;
      } catch (const std::exception&) {
        return false;
      }
    }
  }
  if (rule.contains("script") && rule["script"].get<std::string>() != tag) return false;
  if (rule.contains("script_contains") && !contains(script, rule["script_contains"].get<std::string>())) return false;
  if (rule.contains("args") && rule["args"].get<std::vector<std::string>>() != args) return false;
  if (rule.contains("arg")) {
    const auto want = rule["arg"].get<std::string>();
    bool found = false;
    for (const auto& a : args) found = found || a == want;
    if (!found) return false;
  }
  if (rule.contains("arg_contains")) {
    const auto want = rule["arg_contains"].get<std::string>();
    bool found = false;
    for (const auto& a : args) found = found || contains(a, want);
    if (!found) return false;
  }
  if (rule.contains("stdin_contains") && !contains(input, rule["stdin_contains"].get<std::string>())) return false;
  if (rule.contains("call") && rule["call"].get<long>() != call) return false;
  if (rule.contains("script_call") && rule["script_call"].get<long>() != script_call) return false;
  if (rule.contains("script_call_min") && script_call < rule["script_call_min"].get<long>()) return false;
  return true;
}

void copy_self(const std::string& dest, const json& script) {
  try {
    standin::place_program(standin::program_path(), dest);
  } catch (const std::exception&) {
    return;
  }
  std::ofstream(standin::to_path(dest + ".standin.json"), std::ios::binary | std::ios::trunc) << script.dump(2);
}

}  // namespace

int main(int argc, char** argv) {
  if (standin::run_as_grandchild(argc, argv)) return 0;
  const std::string self = standin::base_path();
  std::vector<std::string> all = standin::arguments(argc, argv);
  std::vector<std::string> args(all.begin() + (all.empty() ? 0 : 1), all.end());

  json script_file = json::object();
  {
    const std::string text = read_file(self + ".standin.json");
    if (!text.empty()) {
      script_file = json::parse(text, nullptr, false);
      if (script_file.is_discarded()) {
        std::fprintf(stderr, "standin: unreadable script file\n");
        return 97;
      }
    }
  }
  const bool read_stdin = script_file.value("read_stdin", true);
  const std::string input = read_stdin ? standin::read_stdin() : std::string();
  // A launcher's started script is matched and recorded as the script; the launcher itself
  // is recorded beside it.
  std::string launcher = script_of(args);
  std::string script = launched_script(launcher);
  if (script.empty()) {
    script = launcher;
    launcher.clear();
  }
  const std::string tag = tag_of(script);

  // Record the run (under a lock, so parallel runs neither interleave nor miscount).
  long call = 1;
  long script_call = 1;  // runs of this copy with this script (by tag, else by text), this one included
  {
    json record;
    record["argv"] = all;
    json env = json::object();
    for (const auto& [name, value] : standin::environment()) env[name] = value;
    record["env"] = env;
    record["cwd"] = standin::current_folder();
    record["stdin_b64"] = base64_encode(input);
    record["script"] = script;
    record["script_name"] = tag;
    if (!launcher.empty()) record["launcher"] = launcher;
    standin::append_locked(self + ".standin.log", [&](const std::string& before) {
      for (const char c : before) call += c == '\n' ? 1 : 0;
      std::istringstream lines(before);
      std::string line;
      while (std::getline(lines, line)) {
        const json earlier = json::parse(line, nullptr, false);
        if (earlier.is_discarded()) continue;
        const bool same = tag.empty() ? earlier.value("script", "") == script : earlier.value("script_name", "") == tag;
        if (same) ++script_call;
      }
      return record.dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
    });
  }

  json answer = script_file.value("default", json::object());
  if (script_file.contains("rules")) {
    for (const auto& rule : script_file["rules"]) {
      if (matches(rule, args, script, tag, input, call, script_call)) {
        answer = rule;
        break;
      }
    }
  }

  const json request = request_of(input);
  auto x = [&](const std::string& text) { return expand(text, args, request); };
  if (answer.contains("write_files")) {
    for (const auto& [raw_path, content] : answer["write_files"].items()) {
      std::error_code ec;
      const fs::path p = standin::to_path(x(raw_path));
      if (p.has_parent_path()) fs::create_directories(p.parent_path(), ec);
      std::ofstream(p, std::ios::binary | std::ios::trunc) << x(content.get<std::string>());
    }
  }
  if (answer.contains("write_log")) {
    // Written as the elevated script writes its log: never through a link.
    const std::string path = first_write_target(script);
    if (!path.empty()) standin::write_file_no_follow(path, x(answer["write_log"].get<std::string>()));
  }
  if (answer.contains("copy_self")) {
    for (const auto& item : answer["copy_self"]) {
      copy_self(x(item.at("path").get<std::string>()), item.value("script", json::object()));
    }
  }
  if (answer.contains("remove_files")) {
    for (const auto& path : answer["remove_files"]) {
      std::error_code ec;
      fs::remove_all(standin::to_path(x(path.get<std::string>())), ec);
    }
  }
  if (answer.contains("rename")) {
    for (const auto& item : answer["rename"]) {
      std::error_code ec;
      fs::rename(standin::to_path(x(item.at("from").get<std::string>())),
                 standin::to_path(x(item.at("to").get<std::string>())), ec);
    }
  }
  if (answer.contains("grandchild_ms")) {
    const std::uint64_t pid = standin::start_grandchild(answer["grandchild_ms"].get<long>());
    if (pid > 0) std::ofstream(standin::to_path(self + ".grandchild.pid"), std::ios::trunc) << pid;
  }
  if (answer.contains("append_lines")) {
    // A log written over time: each line (with LF) after waiting interval_ms.
    const auto& spec = answer["append_lines"];
    const std::string path = x(spec.at("path").get<std::string>());
    const long interval = spec.value("interval_ms", 0L);
    for (const auto& line : spec.at("lines")) {
      if (interval > 0) std::this_thread::sleep_for(std::chrono::milliseconds(interval));
      std::ofstream(standin::to_path(path), std::ios::binary | std::ios::app) << x(line.get<std::string>()) << '\n';
    }
  }
  if (answer.contains("hold_self")) {
    // A running program that keeps its own file in use until it is told to end.
    const auto& spec = answer["hold_self"];
    const bool held = standin::hold_own_file();
    const fs::path ready = standin::to_path(x(spec.at("ready").get<std::string>()));
    const fs::path until = standin::to_path(x(spec.at("until").get<std::string>()));
    // Written aside and renamed into place: the test never meets the file half written, or
    // still open here (Windows refuses to delete a file another process holds open).
    fs::path aside = ready;
    aside += ".part";
    { std::ofstream(aside, std::ios::binary | std::ios::trunc) << (held ? "held" : "not held"); }
    std::error_code renamed;
    fs::rename(aside, ready, renamed);
    const auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(spec.value("limit_ms", 300000L));
    std::error_code ec;
    while (!fs::exists(until, ec) && std::chrono::steady_clock::now() < limit) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  if (answer.contains("wait_for")) {
    // Goes on only once the test has made this file (or the limit has passed): a run that
    // lasts exactly as long as the test needs, whatever the machine's speed.
    const auto& spec = answer["wait_for"];
    const fs::path until = standin::to_path(x(spec.at("path").get<std::string>()));
    const auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(spec.value("limit_ms", 300000L));
    std::error_code ec;
    while (!fs::exists(until, ec) && std::chrono::steady_clock::now() < limit) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  if (answer.contains("sleep_ms")) {
    std::this_thread::sleep_for(std::chrono::milliseconds(answer["sleep_ms"].get<long>()));
  }
  if (answer.contains("stdout")) standin::write_stream(1, x(answer["stdout"].get<std::string>()));
  if (answer.contains("stdout_hex")) standin::write_stream(1, from_hex(answer["stdout_hex"].get<std::string>()));
  if (answer.contains("stdout_fill")) {
    long left = answer["stdout_fill"].get<long>();
    const std::string chunk(65536, 'x');
    while (left > 0) {
      const long n = left < static_cast<long>(chunk.size()) ? left : static_cast<long>(chunk.size());
      standin::write_stream(1, chunk.substr(0, static_cast<std::size_t>(n)));
      left -= n;
    }
  }
  if (answer.value("echo_stdin", false)) standin::write_stream(1, input);
  if (answer.contains("stderr")) standin::write_stream(2, x(answer["stderr"].get<std::string>()));
  if (answer.contains("stderr_hex")) standin::write_stream(2, from_hex(answer["stderr_hex"].get<std::string>()));
  return answer.value("exit", 0);
}
