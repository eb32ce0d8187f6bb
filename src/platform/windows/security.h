#pragma once
// Security descriptors read from and given to real files (the rules over them are in
// platform/windows_security.h).
#include <windows.h>

#include <filesystem>
#include <optional>
#include <string>

#include "platform/windows_security.h"

namespace corvane::platform::win {

// This account's SID as text ("S-1-5-21-…"); empty when the token cannot be read.
const std::string& current_user_sid();

// The owner and access list of an open handle (opened with READ_CONTROL) or of a path (the
// entry itself, links not followed); none when they cannot be read.
std::optional<WindowsDescriptor> descriptor_of(HANDLE handle);
std::optional<WindowsDescriptor> descriptor_of(const std::filesystem::path& path);

// Security attributes for CreateFileW / CreateDirectoryW holding a descriptor.
class SecurityAttributes {
 public:
  explicit SecurityAttributes(const WindowsDescriptor& descriptor);
  ~SecurityAttributes();
  SecurityAttributes(const SecurityAttributes&) = delete;
  SecurityAttributes& operator=(const SecurityAttributes&) = delete;
  // Null when the descriptor could not be built (then the object gets the inherited one).
  SECURITY_ATTRIBUTES* get() { return descriptor_ != nullptr ? &attributes_ : nullptr; }
  PSECURITY_DESCRIPTOR descriptor() const { return descriptor_; }

 private:
  SECURITY_ATTRIBUTES attributes_{};
  PSECURITY_DESCRIPTOR descriptor_ = nullptr;
};

// Gives an open handle (opened with WRITE_DAC) or a path this account's owner-only access list.
DWORD make_owner_only(HANDLE handle, bool folder);
DWORD make_owner_only(const std::filesystem::path& path, bool folder);
// Gives a path the descriptor's owner and protected access list.
DWORD apply_descriptor(const std::filesystem::path& path, const WindowsDescriptor& descriptor);

}  // namespace corvane::platform::win
