#pragma once
// The pieces of a localisation run: the busy guard, the working copy with its digests, the
// command text, the elevated runner with its progress, and the mapping of the script's end
// to the answer. desktop_localization.h has the run itself.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "lib/app_handle.h"
#include "lib/common/operation_result.h"
#include "lib/common/result.h"

namespace corvane {

inline constexpr const char* kLocalizationBusyText = "已有汉化或恢复任务正在运行，请等待完成";
inline constexpr const char* kLocalizationLogName = "install-windows.log";
// Exit code 3 without a log: the administrators' copy held a link or did not match its check
// and was removed again.
inline constexpr const char* kLocalizationCopyFailedText =
    "Claude Desktop 汉化失败：汉化资源校验失败（资源中有链接或文件已被改动），管理员副本已删除。请重新点击汉化。";
inline constexpr const char* kLocalizationConfirmTitle = "11月版汉化确认";

// Holding it means a localisation or restore runs in this process. A run that ends by an
// exception leaves the lock taken, so later runs stay refused.
class LocalizationBusyGuard {
 public:
  LocalizationBusyGuard(LocalizationBusyGuard&& other) noexcept;
  LocalizationBusyGuard& operator=(LocalizationBusyGuard&&) = delete;
  ~LocalizationBusyGuard();

 private:
  friend Result<LocalizationBusyGuard> localization_busy_guard();
  LocalizationBusyGuard();
  bool owns_ = false;
  int exceptions_ = 0;
};
Result<LocalizationBusyGuard> localization_busy_guard();
// Test seam: frees a lock that a run ending by an exception left taken.
void clear_localization_busy_guard();

// Test seam: while set, the detection and the run (after taking the busy guard) throw, as a
// work that does not complete.
void set_localization_work_throws(bool throws);
void throw_when_told();
// Test seam: called with the working copy after it was written and before it is checked (where
// another process of the user could change it).
void set_localization_copy_hook(std::function<void(const std::filesystem::path&)> hook);

// The patch arguments of a release.
std::string localization_patch_arguments(std::string_view release);

// The progress stage a log shows: the text of the last line that matches a rule.
std::string localization_step_text(std::string_view log);
// The last 32 KiB of a file decoded as UTF-8 (bad bytes replaced); "" on any failure.
std::string read_log_tail(const std::filesystem::path& path);
// "{stage} · {m}分{ss}秒" and, from `note_from` on, the long-run note.
std::string localization_progress_text(std::string_view stage, std::chrono::seconds elapsed,
                                       std::chrono::seconds note_from);

// The last `count` lines of a text (CR before LF removed, empty lines counted) joined with
// single spaces and trimmed.
std::string log_tail_lines(std::string_view text, std::size_t count);
// The answer to a script that ended with a code other than 0, from the code and the log.
OperationResult localization_failure(std::int32_t exit_code, std::string_view log);

// Relative path ('/'-separated) -> SHA-256 (lowercase hex) of each file of a working copy.
using CopyDigests = std::map<std::string, std::string>;

// Rebuilds `target` as a copy of `source`, hashing each file as it is written.
Result<CopyDigests> copy_localization_resources(const std::filesystem::path& source,
                                                const std::filesystem::path& target);
// The first relative path at which `target` no longer matches the digests (a changed, missing
// or extra file, or anything that is neither a plain folder nor a plain file); none when it matches.
std::optional<std::string> changed_copy_path(const std::filesystem::path& target, const CopyDigests& digests);
// SHA-256 over the ordinally sorted lines "path TAB digest LF" (what the elevated check computes).
std::string copy_digest(const CopyDigests& digests);

// Where the elevated process puts the copy it runs: <ProgramData>\Corvane\localization\<release>;
// none when the machine's data folder is unknown.
std::optional<std::filesystem::path> localization_run_copy(std::string_view release);

// The PowerShell text, run elevated: copy the working copy to `run_copy` (under a folder only
// administrators may change), check that copy against the digests, then call the script there.
Result<std::string> localization_command_text(const std::filesystem::path& working_copy,
                                              const std::filesystem::path& run_copy, const CopyDigests& digests,
                                              std::string_view release, std::string_view action);

// The status file's text for a successful install (sorted keys, two-space indent, no final LF).
std::string localization_status_text(std::string_view claude_version, std::string_view release,
                                     std::int64_t installed_at);

// Starts `program` elevated with the encoded script, waits for it and reports progress from
// the log; the exit code (signed) or an error text.
Result<std::int32_t> run_elevated_localization(const AppHandle& app, const std::string& program,
                                               const std::string& encoded_script,
                                               const std::filesystem::path& log_path);

// The source folder of a release's resources: the program's resource folder, else the
// development fallback (debug and test builds only); none when neither holds the script.
std::optional<std::filesystem::path> localization_source_dir(const std::filesystem::path& resource_dir,
                                                             std::string_view release);

}  // namespace corvane
