// The installer's uninstall entry under HKEY_CURRENT_USER, read with RegGetValueW (which
// terminates the text it returns).
#include <windows.h>

#include <vector>

#include "platform/install_record.h"
#include "platform/windows/utf16.h"

namespace corvane::platform {

InstallRecord read_install_record(const std::string& key) {
  InstallRecord record;
  record.kept = true;
  const std::wstring name = win::widen(key);
  DWORD size = 0;
  LONG rc = RegGetValueW(HKEY_CURRENT_USER, name.c_str(), L"InstallLocation", RRF_RT_REG_SZ, nullptr, nullptr, &size);
  if (rc != ERROR_SUCCESS || size < sizeof(wchar_t)) return record;
  std::vector<wchar_t> text(size / sizeof(wchar_t) + 1, L'\0');
  size = static_cast<DWORD>(text.size() * sizeof(wchar_t));
  rc = RegGetValueW(HKEY_CURRENT_USER, name.c_str(), L"InstallLocation", RRF_RT_REG_SZ, nullptr, text.data(), &size);
  if (rc != ERROR_SUCCESS) return record;
  std::wstring location(text.data());
  // NSIS writes $INSTDIR as given; quotes around it are no part of the folder.
  if (location.size() >= 2 && location.front() == L'"' && location.back() == L'"') location = location.substr(1, location.size() - 2);
  if (!location.empty()) record.location = std::filesystem::path(location);
  return record;
}

}  // namespace corvane::platform
