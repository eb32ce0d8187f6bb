#pragma once
// Settings of Claude Desktop and the local gateway, with production values.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

#include "desktop/localization_settings.h"

namespace corvane {

// The named mutex that the localisation installer holds while it runs.
inline constexpr const char* kDesktopTaskMutex = "Global\\ClaudeDesktopZhCn-Installer";

struct DesktopSettings {
  // Local gateway: listener and connections.
  std::uint16_t gateway_port = 28641;
  std::size_t max_connections = 1024;                  // connections being served once their head passed
  std::size_t max_unchecked_connections = 64;          // connections whose head is not read and checked yet
  std::chrono::milliseconds accept_poll{80};           // listener wake-up when idle
  std::chrono::milliseconds socket_timeout{30000};     // per read and per write
  std::chrono::milliseconds head_deadline{30000};      // whole request head
  std::chrono::milliseconds body_deadline{120000};     // whole request body
  std::size_t read_piece = 8192;
  std::size_t head_buffer_limit = 65535;               // buffer without CR LF CR LF refused beyond this
  std::size_t max_head = 65536;                        // head with its final CR LF CR LF
  std::uint64_t max_body = 67108864;                   // 64 MiB

  // Upstream forwarding.
  std::chrono::milliseconds upstream_connect_timeout{15000};
  std::chrono::milliseconds upstream_request_timeout{300000};
  std::chrono::milliseconds upstream_idle_timeout{60000};  // a kept upstream connection closes after this

  // DeepSeek's API host (its Anthropic-compatible endpoint lives under /anthropic).
  std::string deepseek_api_host = CORVANE_DEEPSEEK_API_HOST;

  // Detection of the installed Claude Desktop.
  int detection_timeout_seconds = 15;
  // The localisation installer's mutex that a task checks before it starts. On Windows such a
  // name is one for every program of the session, so tests running side by side each use one
  // of their own.
  std::string task_mutex = kDesktopTaskMutex;

  // Claude Desktop's Code component: the official Claude Code release base its embedded
  // manifest names (empty: https://<vendor download host>/claude-code-releases), the limit of
  // the running check, the compressed package's limit and the decoded executable's limit.
  std::string code_release_base;
  int code_running_check_seconds = 15;
  std::uint64_t code_package_limit = 536870912;  // 512 MiB
  std::uint64_t code_decode_limit = 1073741824;  // 1 GiB; decoding stops one byte past it

  // Installing, switching and removing the Claude Desktop package, and its desktop shortcut.
  int shortcut_timeout_seconds = 30;
  int signature_timeout_seconds = 60;
  int install_timeout_seconds = 300;    // the elevated install, prompt included
  int uninstall_timeout_seconds = 180;  // the elevated removal, prompt included
  std::chrono::milliseconds registration_poll{500};  // between detections after the script
  // The built-in package (Claude Desktop 1.46388.4.0) on the object-storage host
  // (ModelSettings::object_storage_host), and the test build's package Claude-2.31226.1.0.msix.
  // Packages with either digest are installed without the signature check. The digests are
  // the build's CORVANE_DESKTOP_PACKAGE_SHA256 and CORVANE_DESKTOP_TEST_PACKAGE_SHA256; an
  // empty one was not configured, and its package is refused before any request.
  std::string builtin_package_path = "/%E7%8E%AF%E5%A2%83/Claude.msix";
#ifdef CORVANE_DESKTOP_PACKAGE_SHA256
  std::string builtin_package_sha256 = CORVANE_DESKTOP_PACKAGE_SHA256;
  std::string test_package_sha256 = CORVANE_DESKTOP_TEST_PACKAGE_SHA256;
#else
  std::string builtin_package_sha256;
  std::string test_package_sha256;
#endif

  // The Chinese localisation run.
  LocalizationSettings localization;
};

}  // namespace corvane
