#include "platform/windows/security.h"

#include <aclapi.h>
#include <sddl.h>

#include <memory>
#include <vector>

#include "platform/windows/long_path.h"
#include "platform/windows/utf16.h"

namespace corvane::platform::win {
namespace {

std::string sid_text(PSID sid) {
  LPWSTR text = nullptr;
  if (sid == nullptr || !ConvertSidToStringSidW(sid, &text)) return {};
  std::string out = narrow(text);
  LocalFree(text);
  return out;
}

std::optional<WindowsDescriptor> convert(PSID owner, PACL dacl, PSECURITY_DESCRIPTOR sd) {
  WindowsDescriptor d;
  d.owner_sid = sid_text(owner);
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  if (GetSecurityDescriptorControl(sd, &control, &revision)) d.dacl_protected = (control & SE_DACL_PROTECTED) != 0;
  d.has_dacl = dacl != nullptr;
  if (dacl != nullptr) {
    for (DWORD i = 0; i < dacl->AceCount; ++i) {
      void* raw = nullptr;
      if (!GetAce(dacl, i, &raw)) return std::nullopt;
      const auto* header = static_cast<const ACE_HEADER*>(raw);
      WindowsAce ace;
      if (header->AceType == ACCESS_ALLOWED_ACE_TYPE) {
        const auto* a = static_cast<const ACCESS_ALLOWED_ACE*>(raw);
        ace.allow = true;
        ace.mask = a->Mask;
        ace.sid = sid_text(const_cast<DWORD*>(&a->SidStart));
      } else if (header->AceType == ACCESS_DENIED_ACE_TYPE) {
        const auto* a = static_cast<const ACCESS_DENIED_ACE*>(raw);
        ace.allow = false;
        ace.mask = a->Mask;
        ace.sid = sid_text(const_cast<DWORD*>(&a->SidStart));
      } else {
        continue;  // object and callback entries do not occur on files
      }
      ace.inherit_only = (header->AceFlags & INHERIT_ONLY_ACE) != 0;
      ace.to_children = (header->AceFlags & (OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE)) != 0;
      d.dacl.push_back(std::move(ace));
    }
  }
  return d;
}

constexpr SECURITY_INFORMATION kRead = OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;

}  // namespace

const std::string& current_user_sid() {
  static const std::string sid = [] {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return std::string();
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<unsigned char> buffer(size);
    std::string out;
    if (size > 0 && GetTokenInformation(token, TokenUser, buffer.data(), size, &size)) {
      out = sid_text(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid);
    }
    CloseHandle(token);
    return out;
  }();
  return sid;
}

std::optional<WindowsDescriptor> descriptor_of(HANDLE handle) {
  PSID owner = nullptr;
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR sd = nullptr;
  if (GetSecurityInfo(handle, SE_FILE_OBJECT, kRead, &owner, nullptr, &dacl, nullptr, &sd) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  auto out = convert(owner, dacl, sd);
  LocalFree(sd);
  return out;
}

std::optional<WindowsDescriptor> descriptor_of(const std::filesystem::path& path) {
  HANDLE h = CreateFileW(file_path(path).c_str(), READ_CONTROL, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) return std::nullopt;
  auto out = descriptor_of(h);
  CloseHandle(h);
  return out;
}

SecurityAttributes::SecurityAttributes(const WindowsDescriptor& descriptor) {
  const std::wstring sddl = widen(descriptor_sddl(descriptor));
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &descriptor_, nullptr)) {
    descriptor_ = nullptr;
    return;
  }
  attributes_.nLength = sizeof attributes_;
  attributes_.lpSecurityDescriptor = descriptor_;
  attributes_.bInheritHandle = FALSE;
}

SecurityAttributes::~SecurityAttributes() {
  if (descriptor_ != nullptr) LocalFree(descriptor_);
}

namespace {

// The DACL of a built descriptor, for SetSecurityInfo.
PACL dacl_of(const SecurityAttributes& attributes) {
  BOOL present = FALSE;
  BOOL defaulted = FALSE;
  PACL dacl = nullptr;
  if (attributes.descriptor() == nullptr ||
      !GetSecurityDescriptorDacl(attributes.descriptor(), &present, &dacl, &defaulted) || !present) {
    return nullptr;
  }
  return dacl;
}

constexpr SECURITY_INFORMATION kProtectedDacl = DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION;

}  // namespace

DWORD make_owner_only(HANDLE handle, bool folder) {
  const std::string& user = current_user_sid();
  if (user.empty()) return ERROR_NO_TOKEN;
  SecurityAttributes attributes(owner_only_descriptor(user, folder));
  PACL dacl = dacl_of(attributes);
  if (dacl == nullptr) return ERROR_INVALID_SECURITY_DESCR;
  return SetSecurityInfo(handle, SE_FILE_OBJECT, kProtectedDacl, nullptr, nullptr, dacl, nullptr);
}

DWORD make_owner_only(const std::filesystem::path& path, bool folder) {
  const std::string& user = current_user_sid();
  if (user.empty()) return ERROR_NO_TOKEN;
  return apply_descriptor(path, owner_only_descriptor(user, folder));
}

DWORD apply_descriptor(const std::filesystem::path& path, const WindowsDescriptor& descriptor) {
  SecurityAttributes attributes(descriptor);
  PACL dacl = dacl_of(attributes);
  if (dacl == nullptr) return ERROR_INVALID_SECURITY_DESCR;
  BOOL defaulted = FALSE;
  PSID owner = nullptr;
  GetSecurityDescriptorOwner(attributes.descriptor(), &owner, &defaulted);
  std::wstring name = file_path(path);
  SECURITY_INFORMATION what = kProtectedDacl | (owner != nullptr ? OWNER_SECURITY_INFORMATION : 0);
  return SetNamedSecurityInfoW(name.data(), SE_FILE_OBJECT, what, owner, nullptr, dacl, nullptr);
}

}  // namespace corvane::platform::win
