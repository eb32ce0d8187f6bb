#pragma once
// Native dialogs on Windows: the folder and file pickers (IFileOpenDialog), the save picker for
// downloads (IFileSaveDialog) and the message boxes (MessageBoxW). Run on the window thread.
#include <windows.h>
#include <shobjidl.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/desktop.h"

namespace corvane::platform::win {

struct FilterSpec {
  std::wstring name;
  std::wstring pattern;  // "*.json;*.txt"; "*" for every file
};

// The picker's file types for `filters`, in their order; filters without extensions are left out.
std::vector<FilterSpec> filter_specs(const std::vector<FileFilter>& filters);

// Sets title, folder or file mode, multiple choice and file types on a fresh dialog.
HRESULT apply_open_options(IFileOpenDialog* dialog, const OpenDialogOptions& options);

// None when the user cancels (or the dialog cannot be shown); the chosen paths otherwise.
std::optional<std::vector<std::string>> run_open_dialog(HWND parent, const OpenDialogOptions& options);
std::optional<std::string> run_save_dialog(HWND parent, const std::string& suggested_name);

bool ask_yes_no(HWND parent, const std::string& title, const std::string& message);
bool confirm_warning(HWND parent, const std::string& title, const std::string& text);

}  // namespace corvane::platform::win
