#pragma once
// Running the program's fixed Windows PowerShell scripts: encoded scripts with a time limit,
// an elevated start of any program, the quoting that lets a value enter a script only as a
// literal, and the version query of an executable file. Everything starts PowerShell through
// run_command_with_timeout and so inherits its hidden window, PATH and time-out behaviour.
//
// Every fixed script starts with a block comment naming it, "<# name #>" (no line break
// needed), so a log reader or a test stand-in can tell which script it was given.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "lib/common/process_runner.h"
#include "lib/common/result.h"

namespace corvane {

// "<# name #>" followed by the script body.
std::string tagged_script(std::string_view name, std::string_view body);
// The name in a leading "<# name #>" (after optional white space), or "" when there is none.
std::string script_tag(std::string_view script);
// The script without its leading "<# name #>" tag (for comparing texts).
std::string strip_script_tag(std::string_view script);

// A PowerShell single-quoted literal: ' + text with every ' and U+2018..U+201B doubled + '.
// A text holding NUL is refused. Invalid UTF-8 is replaced by U+FFFD first.
Result<std::string> ps_quote(std::string_view text);
Result<std::string> ps_quote(const std::filesystem::path& path);

// Base64 (standard alphabet, padded) of the script's UTF-16LE bytes, for -EncodedCommand.
std::string encode_powershell_command(std::string_view script);

// powershell.exe -NoProfile -NonInteractive -ExecutionPolicy Bypass -EncodedCommand <script>
// through run_command_with_timeout. Exit code 0: the standard-output text (output_text).
// Other codes: the standard-error text when not empty, else the standard-output text.
// A runner error (start failure, time-out): "无法运行网络检查：" + its text.
// `options` is passed on to run_command_with_timeout.
Result<std::string> run_powershell_encoded(std::string_view script, std::chrono::milliseconds limit,
                                           const RunOptions& options = {});

// Starts `program` elevated (Start-Process -Verb RunAs -Wait) through a non-elevated
// PowerShell and answers its exit code: 1223 when the user declined the prompt, else the
// program's own code (0 when it set none; 1 also for other start failures). A runner error:
// "启动 " + label + " 安装程序失败：" + its text. A quoting refusal fails with its text.
Result<std::uint32_t> run_elevated(const std::filesystem::path& program, const std::vector<std::string>& args,
                                   std::chrono::milliseconds limit, std::string_view label);

// The scripts run_elevated builds (inner runs the program; outer elevates the inner one).
Result<std::string> elevated_inner_script(const std::filesystem::path& program, const std::vector<std::string>& args);
Result<std::string> elevated_outer_script(std::string_view inner_script);

// The ProductVersion (else FileVersion) of an executable, trimmed; "" on any failure.
std::string file_product_version(const std::filesystem::path& path);

}  // namespace corvane
