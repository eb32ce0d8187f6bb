// The user's Path in the registry (HKEY_CURRENT_USER\<key>, value Path) and the broadcast that
// tells running programs, Explorer first, to read the environment again.
#include <windows.h>

#include <vector>

#include "platform/os.h"
#include "platform/user_path.h"
#include "platform/windows/utf16.h"

namespace corvane::platform {

namespace {

constexpr const wchar_t* kValueName = L"Path";
constexpr UINT kBroadcastLimitMs = 5000;

Error registry_error(const char* what, LONG code) {
  return fail(std::string(what) + system_error_text(static_cast<int>(code)));
}

struct Key {
  HKEY handle = nullptr;
  ~Key() {
    if (handle != nullptr) RegCloseKey(handle);
  }
};

}  // namespace

bool user_path_in_registry() { return true; }

Result<UserPathValue> read_user_path(const std::string& key_name) {
  Key key;
  const std::wstring name = win::widen(key_name);
  LONG rc = RegOpenKeyExW(HKEY_CURRENT_USER, name.c_str(), 0, KEY_QUERY_VALUE, &key.handle);
  if (rc == ERROR_FILE_NOT_FOUND) return UserPathValue{};
  if (rc != ERROR_SUCCESS) return registry_error("无法读取用户 Path：", rc);
  // RegQueryValueExW never expands %VAR%: the raw text, whatever its kind.
  std::vector<BYTE> data(512);
  DWORD type = 0;
  for (;;) {
    DWORD size = static_cast<DWORD>(data.size());
    rc = RegQueryValueExW(key.handle, kValueName, nullptr, &type, data.data(), &size);
    if (rc == ERROR_FILE_NOT_FOUND) return UserPathValue{};
    if (rc == ERROR_MORE_DATA) {
      data.resize(size + sizeof(wchar_t));
      continue;
    }
    if (rc != ERROR_SUCCESS) return registry_error("无法读取用户 Path：", rc);
    data.resize(size);
    break;
  }
  if (type != REG_SZ && type != REG_EXPAND_SZ) return registry_error("无法读取用户 Path：", ERROR_DATATYPE_MISMATCH);
  std::wstring text(reinterpret_cast<const wchar_t*>(data.data()), data.size() / sizeof(wchar_t));
  // The stored text may or may not end in its terminator (or several).
  while (!text.empty() && text.back() == L'\0') text.pop_back();
  return UserPathValue{win::narrow(text), type == REG_EXPAND_SZ};
}

Status write_user_path(const std::string& key_name, const UserPathValue& value) {
  Key key;
  const std::wstring name = win::widen(key_name);
  LONG rc = RegCreateKeyExW(HKEY_CURRENT_USER, name.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_SET_VALUE, nullptr,
                            &key.handle, nullptr);
  if (rc != ERROR_SUCCESS) return registry_error("无法写入用户 Path：", rc);
  const std::wstring text = win::widen(value.text);
  const DWORD bytes = static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t));
  rc = RegSetValueExW(key.handle, kValueName, 0, value.expandable ? REG_EXPAND_SZ : REG_SZ,
                      reinterpret_cast<const BYTE*>(text.c_str()), bytes);
  if (rc != ERROR_SUCCESS) return registry_error("无法写入用户 Path：", rc);
  // Whether every window answered does not matter: the value is written.
  DWORD_PTR ignored = 0;
  SendMessageTimeoutW(HWND_BROADCAST, WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>(L"Environment"), SMTO_ABORTIFHUNG,
                      kBroadcastLimitMs, &ignored);
  return {};
}

}  // namespace corvane::platform
