#pragma once
// Every start with administrator rights of a file the user's own account can change (a
// download in LOCALAPPDATA\Corvane\downloads or the install root's cache): the elevated script
// copies the verified file into a fresh folder under <ProgramData>\Corvane that only the
// administrators and the system may change, checks the copy's SHA-256 there and runs (or
// reads) only that copy, so nothing the user's processes do after the check reaches the
// elevated task. The localisation copies its folder the same way (desktop/localization_run).
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/common/result.h"

namespace corvane {

inline constexpr const char* kNoProgramDataText = "无法定位 ProgramData 目录，未启动管理员任务";

// The machine's data folder (ProgramData), where the administrators' copies are made; none
// when the system names none.
std::optional<std::filesystem::path> machine_data_folder();

// A downloaded file and the SHA-256 it was verified against (64 hexadecimal digits).
struct VerifiedFile {
  std::filesystem::path path;
  std::string sha256;
};

// PowerShell statements, run elevated, that make the folder named by $corvaneBase (a link or
// file in its place removed first) a folder with the administrators-only access list of
// `admin_only_folder_descriptor`, also left in $corvaneAcl. They throw on any failure.
std::string admin_folder_text();

// PowerShell statements, run elevated: <ProgramData>\Corvane (a link or file in its place
// removed first) is made or taken back with the administrators-only access list, a fresh
// folder run-<GUID> is made under it with the same list, `file` is copied there under its
// own name and its SHA-256 compared with the expected one. They leave the copy's full path
// in $corvaneVerified and its folder in $corvaneRunFolder, and throw on any failure.
// Fails when the machine's data folder is unknown, the digest is no 64 hexadecimal digits,
// or a value cannot be quoted.
Result<std::string> verified_copy_text(const VerifiedFile& file);

// The statement that removes $corvaneRunFolder again (for a finally block).
std::string verified_copy_cleanup_text();

// The whole elevated script, tagged `name`: the copy (any failure: exit 3 before anything of
// the file runs), then `body`, which uses $corvaneVerified and sets $corvaneCode, then the
// copy removed; the script exits with $corvaneCode (1 when the body threw).
Result<std::string> elevated_verified_script(std::string_view name, const VerifiedFile& file, std::string_view body);

// The copy itself run with `args` (each a literal) and waited for; its exit code is the
// script's. For a setup program such as Clash Verge's.
Result<std::string> elevated_verified_program_script(const VerifiedFile& file, const std::vector<std::string>& args);

// Starts `inner_script` elevated through a non-elevated PowerShell (elevated_outer_script)
// and answers its exit code: 1223 when the user declined the prompt. A runner error:
// "启动 " + label + " 安装程序失败：" + its text.
Result<std::uint32_t> run_elevated_script(std::string_view inner_script, std::chrono::milliseconds limit,
                                          std::string_view label);

// elevated_verified_program_script run through run_elevated_script.
Result<std::uint32_t> run_elevated_verified(const VerifiedFile& file, const std::vector<std::string>& args,
                                            std::chrono::milliseconds limit, std::string_view label);

}  // namespace corvane
