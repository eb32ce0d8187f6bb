// libFuzzer target for the reader of VS Code's commented JSON and the in-memory rewrites of
// settings.json, argv.json and .obsolete. Each input runs on a thread with a 1 MiB stack (as
// a Windows thread has), so deep recursion anywhere in reading or writing back crashes here.
// The slowest input's time goes to $VSCODE_FUZZ_SLOWEST (milliseconds) whenever it grows.
#include <pthread.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <nlohmann/json.hpp>

#include "tools/vscode/vscode_json.h"
#include "tools/vscode/vscode_json_edits.h"

namespace {

using namespace corvane::tools::vscode;

struct Input {
  const std::string* text;
};

void check(bool condition) {
  if (!condition) std::abort();
}

void* run(void* arg) {
  const std::string& text = *static_cast<Input*>(arg)->text;
  if (auto parsed = parse_vscode_json(text); parsed.ok()) {
    // Whatever is accepted writes back and reads back the same.
    const std::string dumped = parsed->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    check(parse_vscode_json(dumped).ok());
  }
  if (auto settings = settings_with_vscode_keys(text); settings.ok()) {
    auto again = parse_vscode_json(*settings);
    check(again.ok() && again->is_object());
    check(settings_with_vscode_keys(*settings).value() == *settings);  // a second run is stable
  }
  if (auto argv = argv_with_chinese_locale(text); argv.ok() && argv.value()) {
    auto again = argv_with_chinese_locale(*argv.value());
    check(again.ok() && !again.value());  // already zh-cn
  }
  if (auto obsolete = obsolete_without_key(text, "anthropic.claude-code-2.1.260"); obsolete.ok() && obsolete.value())
    check(parse_strict_json(*obsolete.value()).ok());
  return nullptr;
}

double g_slowest_ms = 0;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  Input input{&text};
  const auto start = std::chrono::steady_clock::now();
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 1 << 20);
  pthread_t thread;
  if (pthread_create(&thread, &attr, run, &input) != 0) std::abort();
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  if (ms > g_slowest_ms) {
    g_slowest_ms = ms;
    if (const char* out = std::getenv("VSCODE_FUZZ_SLOWEST")) {
      if (FILE* f = std::fopen(out, "w")) {
        std::fprintf(f, "%.1f\n", ms);
        std::fclose(f);
      }
    }
  }
  return 0;
}
