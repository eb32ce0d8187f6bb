#include "platform/windows/win_dialogs.h"

#include "platform/windows/utf16.h"

namespace corvane::platform::win {
namespace {

template <class T>
struct Releaser {
  T* p = nullptr;
  ~Releaser() {
    if (p != nullptr) p->Release();
  }
};

std::optional<std::string> item_path(IShellItem* item) {
  PWSTR path = nullptr;
  if (FAILED(item->GetDisplayName(SIGDN_FILESYSPATH, &path)) || path == nullptr) return std::nullopt;
  std::string out = narrow(path);
  CoTaskMemFree(path);
  return out;
}

}  // namespace

std::vector<FilterSpec> filter_specs(const std::vector<FileFilter>& filters) {
  std::vector<FilterSpec> out;
  for (const auto& filter : filters) {
    std::wstring pattern;
    for (const auto& ext : filter.extensions) {
      if (ext.empty()) continue;
      if (!pattern.empty()) pattern += L';';
      pattern += ext == "*" ? std::wstring(L"*") : L"*." + widen(ext);
    }
    if (pattern.empty()) continue;
    out.push_back(FilterSpec{widen(filter.name.empty() ? filter.extensions.front() : filter.name), pattern});
  }
  return out;
}

HRESULT apply_open_options(IFileOpenDialog* dialog, const OpenDialogOptions& options) {
  FILEOPENDIALOGOPTIONS flags = 0;
  HRESULT hr = dialog->GetOptions(&flags);
  if (FAILED(hr)) return hr;
  flags |= FOS_FORCEFILESYSTEM | FOS_PATHMUSTEXIST | FOS_NOCHANGEDIR;
  if (options.directory) flags |= FOS_PICKFOLDERS;
  else flags |= FOS_FILEMUSTEXIST;
  if (options.multiple) flags |= FOS_ALLOWMULTISELECT;
  hr = dialog->SetOptions(flags);
  if (FAILED(hr)) return hr;
  if (!options.title.empty()) {
    const std::wstring title = widen(options.title);
    hr = dialog->SetTitle(title.c_str());
    if (FAILED(hr)) return hr;
  }
  if (!options.directory) {
    const auto specs = filter_specs(options.filters);
    if (!specs.empty()) {
      std::vector<COMDLG_FILTERSPEC> types;
      for (const auto& s : specs) types.push_back(COMDLG_FILTERSPEC{s.name.c_str(), s.pattern.c_str()});
      hr = dialog->SetFileTypes(static_cast<UINT>(types.size()), types.data());
    }
  }
  return hr;
}

std::optional<std::vector<std::string>> run_open_dialog(HWND parent, const OpenDialogOptions& options) {
  Releaser<IFileOpenDialog> dialog;
  if (FAILED(CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&dialog.p)))) {
    return std::nullopt;
  }
  if (FAILED(apply_open_options(dialog.p, options)) || FAILED(dialog.p->Show(parent))) return std::nullopt;
  Releaser<IShellItemArray> items;
  if (FAILED(dialog.p->GetResults(&items.p))) return std::nullopt;
  DWORD count = 0;
  items.p->GetCount(&count);
  std::vector<std::string> paths;
  for (DWORD i = 0; i < count; ++i) {
    Releaser<IShellItem> item;
    if (SUCCEEDED(items.p->GetItemAt(i, &item.p))) {
      if (auto path = item_path(item.p)) paths.push_back(std::move(*path));
    }
  }
  if (paths.empty()) return std::nullopt;
  return paths;
}

std::optional<std::string> run_save_dialog(HWND parent, const std::string& suggested_name) {
  Releaser<IFileSaveDialog> dialog;
  if (FAILED(CoCreateInstance(CLSID_FileSaveDialog, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&dialog.p)))) {
    return std::nullopt;
  }
  FILEOPENDIALOGOPTIONS flags = 0;
  dialog.p->GetOptions(&flags);
  dialog.p->SetOptions(flags | FOS_FORCEFILESYSTEM | FOS_OVERWRITEPROMPT | FOS_NOCHANGEDIR);
  const std::wstring name = widen(suggested_name);
  dialog.p->SetFileName(name.c_str());
  if (FAILED(dialog.p->Show(parent))) return std::nullopt;
  Releaser<IShellItem> item;
  if (FAILED(dialog.p->GetResult(&item.p))) return std::nullopt;
  return item_path(item.p);
}

bool ask_yes_no(HWND parent, const std::string& title, const std::string& message) {
  const std::wstring t = widen(title), m = widen(message);
  return MessageBoxW(parent, m.c_str(), t.c_str(), MB_YESNO | MB_ICONQUESTION | MB_SETFOREGROUND) == IDYES;
}

bool confirm_warning(HWND parent, const std::string& title, const std::string& text) {
  const std::wstring t = widen(title), m = widen(text);
  return MessageBoxW(parent, m.c_str(), t.c_str(), MB_OKCANCEL | MB_ICONWARNING | MB_SETFOREGROUND) == IDOK;
}

}  // namespace corvane::platform::win
