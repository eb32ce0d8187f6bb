#include <stdlib.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <memory>
#include <sstream>
#include <system_error>
#include <thread>

#include <nlohmann/json.hpp>

#include "lib/answer.h"
#include "lib/common/download.h"
#include "lib/common/files.h"
#include "lib/common/http_client.h"
#include "lib/common/io_error.h"
#include "lib/common/path_utf8.h"
#include "lib/common/process_runner.h"
#include "lib/common/settings.h"
#include "lib/common/text.h"
#include "platform/files.h"
#include "platform/os.h"
#include "platform/process.h"
#include "tools/release_lookup.h"
#include "tools/self_update.h"
#include "tools/versions.h"

namespace corvane::tools {
namespace fs = std::filesystem;
using nlohmann::json;
using nlohmann::ordered_json;

namespace {

// Holds the application's download flag for one download.
struct RunningGuard {
  std::shared_ptr<AppState> state;
  bool owned = false;
  explicit RunningGuard(const AppHandle& app) : state(app.state) {
    bool expected = false;
    owned = state && state->update_download_running.compare_exchange_strong(expected, true);
  }
  ~RunningGuard() {
    if (owned) state->update_download_running.store(false);
  }
};

void emit_progress(const AppHandle& app, std::uint64_t downloaded, std::uint64_t total, std::uint64_t percent,
                   bool complete) {
  ordered_json p;
  p["downloaded"] = downloaded;
  p["total"] = total;
  p["percent"] = percent;
  p["complete"] = complete;
  p["differential"] = false;
  app.emit(kUpdateProgressEvent, json_text(p));
}

// A folder of its own in the user's temporary folder, created anew with owner-only access.
Result<fs::path> make_private_folder() {
  std::error_code ec;
  fs::path base = fs::temp_directory_path(ec);
  if (ec) return fail(io_error_text(ec));
  auto made = platform::fresh_private_folder(base, "corvane-update-");
  if (!made) return fail(io_error_text(std::make_error_code(std::errc::permission_denied)));
  return *made;
}

// Creates the installer file exclusively, refusing to follow a link placed at its name.
Result<platform::File> create_exclusive(const fs::path& path) {
  std::error_code ec;
  platform::File file = platform::open_file(path, {platform::OpenMode::create_new, false, 0600}, ec);
  if (ec) return fail(io_error_text(ec));
  return file;
}

Status write_log(const fs::path& file, const std::string& text) { return replace_file(file, text); }

std::string read_log(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return {};
  std::ostringstream buf;
  buf << in.rdbuf();
  return buf.str();
}

// The program ends without its usual clean-up, so the tray icon is taken away first: on
// Windows it would stay beside the new copy's until the mouse passed over it.
void end_process_later(std::chrono::milliseconds delay, std::function<void(int)> hook, platform::Desktop* desktop) {
  std::this_thread::sleep_for(delay);
  if (desktop != nullptr) desktop->remove_tray();
  if (hook) {
    hook(0);
  } else {
    std::_Exit(0);
  }
}

bool same_digest(std::string_view a, std::string_view b) { return a.size() == b.size() && ascii_lower(a) == ascii_lower(b); }

}  // namespace

std::uint64_t update_percent(std::uint64_t downloaded, std::uint64_t total) {
  if (total == 0) return 0;
  const std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
  const std::uint64_t product = downloaded > max / 100 ? max : downloaded * 100;
  return product / total;
}

namespace {

// The listed release the page's manifest names, when it is newer than the running program.
Result<SoftwareRelease> newer_listed_release(const json& manifest, const AppHandle& app) {
  std::string wanted;
  if (manifest.is_object()) {
    const auto v = manifest.find("version");
    if (v != manifest.end() && v->is_string()) wanted = v->get<std::string>();
  }
  auto found = find_software_release("corvane", wanted);
  if (!found) return fail(found.error());
  if (!found.value()) return fail("发布版本已变更或已下架，请重新检查更新");
  SoftwareRelease release = *found.value();
  if (compare_versions(release.version, running_version(app)) != Order::Greater) return fail("当前版本无需更新");
  return release;
}

struct DownloadedInstaller {
  fs::path folder;     // private to this download
  fs::path installer;  // inside it, flushed and closed
  std::uint64_t bytes = 0;
};

// Streams the package into a new private folder, reporting progress as it arrives; the file
// exists only once the server has answered with success.
Result<DownloadedInstaller> download_installer(const SoftwareRelease& release, const AppHandle& app) {
  const auto& s = settings().tools;
  auto client = http_client();
  if (!client) return fail(client.error());

  const std::string file_name = "Corvane-update-" + std::to_string(platform::process_id()) + "-" + release.sha256 + ".exe";
  DownloadedInstaller out;
  platform::File file;
  std::optional<std::string> stop_error;  // why a callback stopped the transfer
  std::uint64_t total = 0;

  HttpRequest request;
  request.url = release.download_url;
  auto streamed = (*client)->send_streaming(
      request,
      [&](const HttpResponseHead& head) {
        if (!head.success()) {
          stop_error = "下载更新失败：HTTP " + http_status_text(head.status);
          return false;
        }
        total = head.content_length.value_or(0);
        auto made = make_private_folder();
        if (!made) {
          stop_error = made.error();
          return false;
        }
        out.folder = made.value();
        out.installer = out.folder / utf8_path(file_name);
        auto opened = create_exclusive(out.installer);
        if (!opened) {
          stop_error = opened.error();
          return false;
        }
        file = std::move(opened.value());
        return true;
      },
      [&](std::string_view piece) {
        while (!piece.empty()) {
          const std::string_view chunk = piece.substr(0, std::min(piece.size(), s.update_read_chunk));
          if (const auto err = platform::write_all(file, chunk)) {
            stop_error = io_error_text(err);
            return false;
          }
          out.bytes += chunk.size();
          emit_progress(app, out.bytes, total, update_percent(out.bytes, total), false);
          piece.remove_prefix(chunk.size());
        }
        return true;
      });

  const bool opened = file.is_open();
  const std::error_code flushed = opened && !stop_error && streamed ? platform::flush_to_disk(file) : std::error_code();
  const std::error_code closed = file.close();
  if (stop_error) return fail(*stop_error);
  if (!streamed) return fail(streamed.error());
  // No body callback ran and the head was never seen: nothing was created.
  if (!opened) return fail("下载更新失败：HTTP " + http_status_text(streamed->head.status));
  emit_progress(app, out.bytes, total, 100, true);
  if (flushed) return fail(io_error_text(flushed));
  if (closed) return fail(io_error_text(closed));
  return out;
}

// A package whose digest is not the listed one is deleted with its folder.
Status verify_installer(const DownloadedInstaller& d, const SoftwareRelease& release) {
  auto digest = sha256_file(d.installer);
  if (!digest) return fail(digest.error());
  if (same_digest(digest.value(), release.sha256)) return {};
  std::error_code ec;
  fs::remove(d.installer, ec);
  fs::remove(d.folder, ec);
  return fail("更新包 SHA-256 校验失败，已停止安装，请重试");
}

struct StartedInstaller {
  platform::ChildProcess child;
  std::int64_t pid = 0;
};

// Starts the verified installer with its unattended arguments; `update.log` under the local
// application-data folder records the download and the installer's process for support.
Result<StartedInstaller> start_installer(const DownloadedInstaller& d) {
  const auto& s = settings().tools;
  const fs::path log_folder = utf8_path(platform::env("LOCALAPPDATA").value_or("")) / "Corvane";
  if (auto ec = create_private_folders(log_folder)) return fail(io_error_text(ec));
  const fs::path log_file = log_folder / "update.log";
  const std::string head_lines = "download complete: " + std::to_string(d.bytes) + " bytes\n" +
                                 "installer: " + path_utf8(d.installer) + "\n" + "file handle closed\n";
  if (auto w = write_log(log_file, head_lines); !w) return fail(w.error());

  // Executable only now that its digest is proven, right before it starts.
  if (auto made = platform::make_executable(d.installer); !made) return fail(made.error());

  platform::SpawnSpec spec;
  spec.program = path_utf8(d.installer);
  spec.args = s.installer_arguments;
  // An unattended installer reads nothing; it must not wait on the program's terminal.
  spec.stdin_mode = platform::Stdio::Null;
  spec.stdout_mode = platform::Stdio::Inherit;
  spec.stderr_mode = platform::Stdio::Inherit;
  StartedInstaller started;
  if (const std::error_code ec = platform::spawn(spec, started.child); ec) {
    const std::string text = io_error_text(ec);
    (void)write_log(log_file, read_log(log_file) + "installer spawn failed: " + text + "\n");
    return fail("无法启动后台更新程序：" + text);
  }
  started.pid = static_cast<std::int64_t>(started.child.id());
  if (s.on_installer_started) s.on_installer_started(log_file);

  // The log is a record for support; the installer already runs, so a failed rewrite
  // must not keep the program from handing over.
  (void)write_log(log_file, head_lines + "installer pid: " + std::to_string(started.pid) + "\n");
  return started;
}

// The program ends after the exit delay so the installer can replace it; the installer is
// reaped if it ends first, so it never lingers as a zombie, and never waited for otherwise.
void hand_over(platform::ChildProcess child, platform::Desktop* desktop) {
  const auto& s = settings().tools;
  try {
    std::thread(end_process_later, s.update_exit_delay, s.exit_process, desktop).detach();
  } catch (const std::system_error&) {
    end_process_later(s.update_exit_delay, s.exit_process, desktop);
  }
  reap_when_done(std::move(child));
}

}  // namespace

Result<json> download_self_update(const json& manifest, const AppHandle& app) {
  RunningGuard guard(app);
  if (!guard.owned) return fail("更新正在下载，请稍候");

  auto release = newer_listed_release(manifest, app);
  if (!release) return fail(release.error());
  auto downloaded = download_installer(*release, app);
  if (!downloaded) return fail(downloaded.error());
  if (auto verified = verify_installer(*downloaded, *release); !verified) return fail(verified.error());
  auto started = start_installer(*downloaded);
  if (!started) return fail(started.error());
  const std::int64_t pid = started->pid;
  hand_over(std::move(started->child), app.desktop);

  json out;
  out["installerPid"] = pid;
  out["message"] = "更新已下载，后台安装器已启动。应用即将退出并自动重新打开。";
  out["ok"] = true;
  out["silent"] = true;
  return out;
}

}  // namespace corvane::tools
