// Folders for the user's own tools on Windows: an existing one of this account whose access
// list lets others change it gets the protected list; the known program folders.
#include <windows.h>
#include <aclapi.h>
#include <sddl.h>
#include <shlobj.h>

#include <functional>
#include <memory>

#include "platform/os.h"
#include "platform/tool_folder.h"
#include "platform/windows/long_path.h"
#include "platform/windows/utf16.h"
#include "platform/windows_security.h"

namespace corvane::platform {
namespace fs = std::filesystem;

namespace {

std::string sid_text(PSID sid) {
  LPWSTR text = nullptr;
  if (sid == nullptr || !ConvertSidToStringSidW(sid, &text)) return "";
  std::string out = win::narrow(text);
  LocalFree(text);
  return out;
}

// The SID of the account this process runs as, as text; "" when it cannot be read.
std::string current_user_sid() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return "";
  DWORD size = 0;
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::unique_ptr<BYTE[]> buffer(new BYTE[size == 0 ? 1 : size]);
  std::string out;
  if (size != 0 && GetTokenInformation(token, TokenUser, buffer.get(), size, &size)) {
    out = sid_text(reinterpret_cast<TOKEN_USER*>(buffer.get())->User.Sid);
  }
  CloseHandle(token);
  return out;
}

// The folder's owner and access list as the pure rule reads them; none when they cannot be read.
std::optional<WindowsDescriptor> read_descriptor(const fs::path& folder) {
  PSID owner = nullptr;
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR sd = nullptr;
  const DWORD got = GetNamedSecurityInfoW(win::file_path(folder).c_str(), SE_FILE_OBJECT,
                                          OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner, nullptr,
                                          &dacl, nullptr, &sd);
  if (got != ERROR_SUCCESS) return std::nullopt;
  WindowsDescriptor d;
  d.owner_sid = sid_text(owner);
  d.has_dacl = dacl != nullptr;
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  if (GetSecurityDescriptorControl(sd, &control, &revision)) d.dacl_protected = (control & SE_DACL_PROTECTED) != 0;
  for (DWORD i = 0; dacl != nullptr && i < dacl->AceCount; ++i) {
    LPVOID raw = nullptr;
    if (!GetAce(dacl, i, &raw)) continue;
    const auto* header = static_cast<ACE_HEADER*>(raw);
    WindowsAce ace;
    if (header->AceType == ACCESS_ALLOWED_ACE_TYPE) {
      const auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(raw);
      ace.allow = true;
      ace.mask = allowed->Mask;
      ace.sid = sid_text(const_cast<DWORD*>(&allowed->SidStart));
    } else if (header->AceType == ACCESS_DENIED_ACE_TYPE) {
      const auto* denied = static_cast<ACCESS_DENIED_ACE*>(raw);
      ace.allow = false;
      ace.mask = denied->Mask;
      ace.sid = sid_text(const_cast<DWORD*>(&denied->SidStart));
    } else {
      // An entry of another kind (object, callback) is read as granting everything to everyone.
      ace.allow = true;
      ace.mask = GENERIC_ALL;
      ace.sid = "S-1-1-0";
    }
    ace.inherit_only = (header->AceFlags & INHERIT_ONLY_ACE) != 0;
    ace.to_children = (header->AceFlags & (OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE)) != 0;
    d.dacl.push_back(std::move(ace));
  }
  LocalFree(sd);
  return d;
}

// Gives the folder the access list of `descriptor`, protected from inheritance.
void write_descriptor(const fs::path& folder, const WindowsDescriptor& descriptor) {
  PSECURITY_DESCRIPTOR sd = nullptr;
  const std::wstring sddl = win::widen(descriptor_sddl(descriptor));
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &sd, nullptr)) return;
  BOOL present = FALSE;
  BOOL defaulted = FALSE;
  PACL dacl = nullptr;
  if (GetSecurityDescriptorDacl(sd, &present, &dacl, &defaulted) && present) {
    std::wstring path = win::file_path(folder);
    (void)SetNamedSecurityInfoW(path.data(), SE_FILE_OBJECT,
                                DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr, nullptr,
                                dacl, nullptr);
  }
  LocalFree(sd);
}

std::optional<fs::path> known(REFKNOWNFOLDERID id) {
  PWSTR text = nullptr;
  std::optional<fs::path> out;
  if (SUCCEEDED(SHGetKnownFolderPath(id, 0, nullptr, &text)) && text != nullptr) out = fs::path(text);
  CoTaskMemFree(text);
  return out;
}

}  // namespace

std::optional<std::string> secure_tool_folder(const fs::path& folder, const std::optional<fs::path>& stop_at) {
  const std::string user = current_user_sid();
  if (!user.empty()) {
    if (auto current = read_descriptor(folder)) {
      // A failure to write shows in the check below.
      if (auto tightened = tool_folder_tightening(*current, user)) write_descriptor(folder, *tightened);
    }
  }
  return planted_program_risk(folder, stop_at);
}

bool holds_tool_folder_protection(const fs::path& folder) {
  const std::string user = current_user_sid();
  const DWORD attributes = GetFileAttributesW(win::file_path(folder).c_str());
  if (user.empty() || attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 ||
      (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    return false;
  }
  const auto current = read_descriptor(folder);
  return current && is_tool_folder_descriptor(*current, user);
}

std::vector<fs::path> program_files_folders() {
  std::vector<fs::path> out;
  for (REFKNOWNFOLDERID id : {std::cref(FOLDERID_ProgramFiles), std::cref(FOLDERID_ProgramFilesX86)}) {
    if (auto folder = known(id)) out.push_back(*folder);
  }
  return out;
}

}  // namespace corvane::platform
