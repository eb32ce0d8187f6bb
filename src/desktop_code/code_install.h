#pragma once
// Claude Desktop's Code component folder: `<LOCALAPPDATA>/Claude-3p/claude-code/<version>/`
// with `claude.exe`, `.verified` (the official package checksum) and `.payload`
// ({"sha256","size"} of claude.exe). A version folder only ever becomes complete by one rename
// of a staging folder that was fully written and checked; the folder it replaces is kept as a
// `.corvane-backup-` sibling. One lock file per version keeps two installations apart.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <system_error>

#include <nlohmann/json.hpp>

#include "lib/common/result.h"
#include "platform/files.h"

namespace corvane::desktop_code {

inline constexpr const char* kCodeReady = "对话组件已就绪。";
inline constexpr const char* kStagePrefix = ".corvane-stage-";

struct CodePayloadRecord {
  std::string version;
  std::string platform = "win32-x64";
  std::string checksum;    // the official SHA-256 of the compressed package
  std::string exe_sha256;  // SHA-256 of claude.exe
  std::uint64_t exe_size = 0;
};

struct DesktopCodeResult {
  bool ok = true;
  std::string version;
  std::string path;  // the version folder's claude.exe
  bool reused = false;
  std::optional<std::string> backup;
  std::string message = kCodeReady;
};

// {"ok","version","path","reused","backup","message"} in that order.
nlohmann::ordered_json to_json(const DesktopCodeResult& result);

// A lock file created exclusively; released (closed, then deleted, errors ignored) when the
// guard goes, on every way out.
class CodeLockGuard {
 public:
  // Creates the lock file; fails with the system's text (a file that exists: "File exists").
  static Result<CodeLockGuard> create(const std::filesystem::path& path);
  CodeLockGuard(CodeLockGuard&& other) noexcept;
  CodeLockGuard& operator=(CodeLockGuard&&) = delete;
  CodeLockGuard(const CodeLockGuard&) = delete;
  ~CodeLockGuard();

 private:
  CodeLockGuard(std::filesystem::path path, platform::File file) : path_(std::move(path)), file_(std::move(file)) {}
  std::filesystem::path path_;
  platform::File file_;
};

// The process id, "-", and the nanoseconds since 1970 (0 before it).
std::string work_suffix();

// `<base>/Claude-3p/claude-code`.
std::filesystem::path component_root(const std::filesystem::path& base);

bool file_matches_digest(const std::filesystem::path& path, std::uint64_t size, const std::string& sha256);
Status ensure_plain_dir(const std::filesystem::path& path);
// A regular file of at most 4,096 bytes (links not followed), as text; none on any failure.
std::optional<std::string> read_marker_text(const std::filesystem::path& folder, const std::string& name);
// Removes `folder` only when it is a real `.corvane-stage-…` folder directly inside `root`.
void remove_stage_dir(const std::filesystem::path& root, const std::filesystem::path& folder);
bool code_dir_is_valid(const std::filesystem::path& version_dir, const CodePayloadRecord& record);
// Nothing when Claude Desktop is closed; else the runner's error or the request to quit it.
Status claude_desktop_running();
DesktopCodeResult code_ready_result(const std::string& version, const std::filesystem::path& version_dir, bool reused,
                                    const std::optional<std::filesystem::path>& backup);

Result<DesktopCodeResult> publish_code_component(const std::filesystem::path& stage,
                                                 const std::filesystem::path& candidate,
                                                 const CodePayloadRecord& record,
                                                 const std::filesystem::path& version_dir,
                                                 const std::filesystem::path& root, const std::string& suffix);

// Keeps a complete version folder (this program carries no offline copy to install).
Result<DesktopCodeResult> install_code_component(const CodePayloadRecord& record,
                                                 const std::filesystem::path& local_app_data);
// Installs `<source>/<version>/claude.exe` unless the version folder is already complete.
Result<DesktopCodeResult> install_downloaded_code_component(const CodePayloadRecord& record,
                                                            const std::filesystem::path& source,
                                                            const std::filesystem::path& local_app_data);

// Test seam: the three renames of a publication ask this first; an error fails that rename.
enum class CodeRename { VersionToBackup, StageToVersion, BackupToVersion };
void set_code_rename_fault(std::function<std::optional<std::error_code>(CodeRename)> fault);

}  // namespace corvane::desktop_code
