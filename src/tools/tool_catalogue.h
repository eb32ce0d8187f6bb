#pragma once
// The five managed tools and where each may be installed: the default install root, the
// tool folders under it, and the ordered list of candidate executables of a tool.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::tools {

// "cvn" on the first configured drive root that exists, else on the last one.
std::filesystem::path default_install_root();

// The folder of a tool under the install root: Git, VSCode, NodeJS, else Tools.
std::string component_dir_name(std::string_view id);

// The name where.exe is asked for when no candidate of the tool answers; none outside the table.
std::optional<std::string> where_name(std::string_view id);

// For each existing drive root and n = 2..14: root / "c"*n / components...
std::vector<std::filesystem::path> scan_drive_folders(const std::vector<std::string>& components);

// Ordered candidates of a tool (not tested for existence). Candidates whose base folder is
// unset, empty or not absolute are left out, so nothing relative to the working folder is run.
std::vector<std::filesystem::path> tool_candidate_paths(std::string_view id);

// Whether a file-system metadata query on the path succeeds (anything that exists counts).
bool path_exists(const std::filesystem::path& path);

// Whether an existing candidate may be started: it and every folder above it (up to the
// drive root, or the user's profile) can be changed only by the user, an administrator or the
// system. One that another account could have planted is not run: this answers false and
// names it, with the reason, in one line on standard error.
bool runnable_candidate(const std::filesystem::path& path);

// The check of `runnable_candidate` with its reason: none when the candidate may be started,
// else the line it writes on standard error ("检测跳过 PATH：REASON"), for the page to show.
std::optional<std::string> candidate_refusal(const std::filesystem::path& path);

// The first candidate of the tool that is a regular file (not a link) and that
// `runnable_candidate` accepts, by its full path; none otherwise. Nothing is started and the
// Path is not searched (for a program handed to an elevated task).
std::optional<std::filesystem::path> first_runnable_candidate(std::string_view id);

// The Git an elevated task may be handed (it runs with administrator rights, and Git is a whole
// folder, so it cannot be copied and checked like a single file): the first candidate that
// `first_runnable_candidate` would take and that lies under a Program Files folder, whose
// contents only the administrators may change; none otherwise (the managed Git in the install
// root is the user's to change, so it is never handed to an elevated task).
std::optional<std::filesystem::path> elevated_git_candidate();

// The folders whose Git `elevated_git_candidate` may take: the system's Program Files folders
// (`platform::program_files_folders`), never the install root.
std::vector<std::filesystem::path> elevated_git_folders();

// Whether `inside` lies in `folder` (or is it), compared element by element after both are made
// lexically normal, the names as UTF-8, ignoring ASCII case when `ignore_case` (as Windows
// names files). A name that only starts with the folder's last name ("Program Files Evil") does
// not lie in it.
bool lies_within(const std::filesystem::path& inside, const std::filesystem::path& folder, bool ignore_case);

// The first of `candidates`, in order, that lies within one of `folders` and that `usable`
// accepts (asked only for those that lie within one); none otherwise.
std::optional<std::filesystem::path> first_within(const std::vector<std::filesystem::path>& candidates,
                                                  const std::vector<std::filesystem::path>& folders, bool ignore_case,
                                                  const std::function<bool(const std::filesystem::path&)>& usable);

// ---- pieces of the search, exposed for tests ----

// base with the names of `relative` ('/' between them) appended as path elements, so the
// result has the system's own separators; none when the base is missing, empty, not an
// absolute path or not a clean path text.
std::optional<std::filesystem::path> join_candidate(const std::optional<std::string>& base,
                                                    std::string_view relative);

// The install root the search uses: the saved file's, else the default.
std::filesystem::path search_install_root();

// REG_SZ (else REG_EXPAND_SZ) values of reg.exe query output, in output order.
std::vector<std::string> parse_registry_values(std::string_view output);

// Runs `reg.exe query KEY ARGS...` (the program ToolSettings::reg_program names); the values
// found that are clean path texts, or nothing on any failure.
std::vector<std::string> registry_query(const std::string& key, const std::vector<std::string>& args);

// The fixed PowerShell script listing VS Code's uninstall entries.
const std::string& uninstall_scan_script();

// Trimmed non-empty lines of the scan's output.
std::vector<std::string> parse_scan_lines(std::string_view output);

}  // namespace corvane::tools
