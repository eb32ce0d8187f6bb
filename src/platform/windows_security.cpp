#include "platform/windows_security.h"

#include <cctype>
#include <cstdio>

#include "base/text.h"

namespace corvane::platform {

namespace {

constexpr std::uint32_t kWriteData = 0x0002;       // FILE_WRITE_DATA / FILE_ADD_FILE
constexpr std::uint32_t kAppendData = 0x0004;      // FILE_APPEND_DATA / FILE_ADD_SUBDIRECTORY
constexpr std::uint32_t kWriteEa = 0x0010;         // FILE_WRITE_EA
constexpr std::uint32_t kDeleteChild = 0x0040;     // FILE_DELETE_CHILD
constexpr std::uint32_t kWriteAttributes = 0x0100; // FILE_WRITE_ATTRIBUTES
constexpr std::uint32_t kDelete = 0x00010000;      // DELETE
constexpr std::uint32_t kWriteDac = 0x00040000;    // WRITE_DAC
constexpr std::uint32_t kWriteOwner = 0x00080000;  // WRITE_OWNER
constexpr std::uint32_t kGenericAll = 0x10000000;
constexpr std::uint32_t kGenericWrite = 0x40000000;

constexpr std::uint32_t kFullControl = 0x001F01FF;  // FILE_ALL_ACCESS
constexpr std::uint32_t kReadExecute = 0x001200A9;  // FILE_GENERIC_READ | FILE_GENERIC_EXECUTE

constexpr const char* kSystemSid = "S-1-5-18";
constexpr const char* kAdministratorsSid = "S-1-5-32-544";
constexpr const char* kUsersSid = "S-1-5-32-545";

constexpr std::uint32_t kAdding = kWriteData | kAppendData;
constexpr std::uint32_t kChanging =
    kWriteEa | kDeleteChild | kWriteAttributes | kDelete | kWriteDac | kWriteOwner | kGenericAll | kGenericWrite;

bool trusted(std::string_view sid, std::string_view user_sid) {
  return sid == user_sid || sid == "S-1-5-18" /* SYSTEM */ || sid == "S-1-5-32-544" /* Administrators */ ||
         sid == "S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464" /* TrustedInstaller */;
}

}  // namespace

OthersAccess others_access(const WindowsDescriptor& d, std::string_view user_sid) {
  if (!d.has_dacl) return OthersAccess::Change;
  std::uint32_t granted = 0;
  for (const auto& ace : d.dacl) {
    // Deny entries only take rights away; ignoring them can make the answer stricter, never laxer.
    if (!ace.allow || ace.inherit_only || trusted(ace.sid, user_sid)) continue;
    // CREATOR OWNER on the object itself stands for its owner.
    if (ace.sid == "S-1-3-0" && trusted(d.owner_sid, user_sid)) continue;
    granted |= ace.mask;
  }
  if ((granted & kChanging) != 0) return OthersAccess::Change;
  if ((granted & kAdding) != 0) return OthersAccess::AddOnly;
  return OthersAccess::None;
}

bool only_owner_may_use(const WindowsDescriptor& d, std::string_view user_sid) {
  constexpr std::uint32_t kReadData = 0x0001;       // FILE_READ_DATA / FILE_LIST_DIRECTORY
  constexpr std::uint32_t kReadEa = 0x0008;         // FILE_READ_EA
  constexpr std::uint32_t kExecute = 0x0020;        // FILE_EXECUTE / FILE_TRAVERSE
  constexpr std::uint32_t kGenericExecute = 0x20000000;
  constexpr std::uint32_t kGenericRead = 0x80000000;
  constexpr std::uint32_t kUsing = kReadData | kReadEa | kExecute | kGenericExecute | kGenericRead;
  if (others_access(d, user_sid) != OthersAccess::None) return false;
  for (const auto& ace : d.dacl) {
    if (!ace.allow || ace.inherit_only || trusted(ace.sid, user_sid)) continue;
    if (ace.sid == "S-1-3-0" && trusted(d.owner_sid, user_sid)) continue;
    if ((ace.mask & kUsing) != 0) return false;
  }
  return true;
}

unsigned descriptor_mode(const std::optional<WindowsDescriptor>& descriptor, std::string_view user_sid, bool folder,
                         bool read_only) {
  unsigned bits = descriptor && !user_sid.empty() && only_owner_may_use(*descriptor, user_sid) ? 0600 : 0644;
  if (folder) bits |= (bits & 0444) >> 2;  // folders can be entered by whoever may read them
  if (read_only) bits &= ~0222u;
  return bits;
}

namespace {

// A Windows path split into its root (C:\, \\server\share\, or empty when relative) and
// its names, with "." dropped and ".." taking back a name (never the root).
struct WindowsPathParts {
  std::string root;
  std::vector<std::string> names;
};

bool is_separator(char c) { return c == '\\' || c == '/'; }

WindowsPathParts split_windows_path(std::string_view path) {
  WindowsPathParts parts;
  std::size_t i = 0;
  if (path.size() >= 2 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':') {
    parts.root = std::string(path.substr(0, 2)) + "\\";
    i = 2;
  } else if (path.size() >= 2 && is_separator(path[0]) && is_separator(path[1])) {
    // A UNC path's root is the share, \\server\share\: the server alone is no folder.
    std::size_t end = 2;
    while (end < path.size() && !is_separator(path[end])) ++end;
    const std::string server(path.substr(2, end - 2));
    while (end < path.size() && is_separator(path[end])) ++end;
    const std::size_t share_start = end;
    while (end < path.size() && !is_separator(path[end])) ++end;
    parts.root = "\\\\" + server + "\\" + std::string(path.substr(share_start, end - share_start)) + "\\";
    i = end;
  } else if (!path.empty() && is_separator(path[0])) {
    parts.root = "\\";
  }
  while (i < path.size()) {
    while (i < path.size() && is_separator(path[i])) ++i;
    std::size_t end = i;
    while (end < path.size() && !is_separator(path[end])) ++end;
    const std::string_view name = path.substr(i, end - i);
    if (name == "..") {
      if (!parts.names.empty() && parts.names.back() != "..") {
        parts.names.pop_back();
      } else if (parts.root.empty()) {
        parts.names.emplace_back(name);
      }
    } else if (!name.empty() && name != ".") {
      parts.names.emplace_back(name);
    }
    i = end;
  }
  return parts;
}

// The path made of the root and the first `count` names.
std::string join_windows_path(const WindowsPathParts& parts, std::size_t count) {
  std::string out = parts.root;
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) out += '\\';
    out += parts.names[i];
  }
  return out;
}

}  // namespace

std::vector<std::string> judged_way(std::string_view path, const std::optional<std::string>& stop_at) {
  const WindowsPathParts parts = split_windows_path(path);
  std::optional<WindowsPathParts> bound;
  if (stop_at) {
    WindowsPathParts b = split_windows_path(*stop_at);
    // Only a bound with a drive or server counts; \x and x say nothing of where they are.
    if (b.root.size() > 1) bound = std::move(b);
  }
  // Whether the first `count` names of the path are the bound or lie above it.
  auto toward_bound = [&](std::size_t count) {
    if (!bound || !equals_ci(bound->root, parts.root) || count > bound->names.size()) return false;
    for (std::size_t i = 0; i < count; ++i) {
      if (!equals_ci(bound->names[i], parts.names[i])) return false;
    }
    return true;
  };
  std::vector<std::string> out;
  const std::size_t first = parts.root.empty() ? 1 : 0;  // a relative path has no root entry
  const std::size_t last = parts.names.size();
  for (std::size_t count = first; count <= last; ++count) {
    const bool above = toward_bound(count) && count < bound->names.size();
    if (above && count < last && toward_bound(count + 1)) continue;
    out.push_back(join_windows_path(parts, count));
  }
  return out;
}

std::optional<std::string> planted_way_risk(const std::vector<WindowsWayEntry>& way, std::string_view user_sid) {
  if (way.empty()) return std::string("没有可检查的路径");
  for (std::size_t i = 0; i < way.size(); ++i) {
    const auto& entry = way[i];
    if (!trusted(entry.descriptor.owner_sid, user_sid)) return entry.path + " 属于其他账户（" + entry.descriptor.owner_sid + "）";
    const OthersAccess access = others_access(entry.descriptor, user_sid);
    if (access == OthersAccess::None) continue;
    // Adding entries to a folder cannot change the entry below it when that entry is trusted;
    // for the program itself, "adding" is writing into it.
    const bool last = i + 1 == way.size();
    if (access == OthersAccess::AddOnly && !last && trusted(way[i + 1].descriptor.owner_sid, user_sid)) continue;
    return entry.path + " 可被其他账户写入";
  }
  return std::nullopt;
}

WindowsDescriptor user_tool_folder_descriptor(std::string_view user_sid) {
  WindowsDescriptor d;
  d.owner_sid = std::string(user_sid);
  d.dacl_protected = true;
  for (const std::string_view sid : {user_sid, std::string_view(kSystemSid), std::string_view(kAdministratorsSid)}) {
    d.dacl.push_back(WindowsAce{true, std::string(sid), kFullControl, false, true});
  }
  return d;
}

std::optional<WindowsDescriptor> tool_folder_tightening(const WindowsDescriptor& current, std::string_view user_sid) {
  if (current.owner_sid != user_sid) return std::nullopt;
  if (others_access(current, user_sid) == OthersAccess::None) return std::nullopt;
  return user_tool_folder_descriptor(user_sid);
}

bool is_tool_folder_descriptor(const WindowsDescriptor& d, std::string_view user_sid) {
  return d.owner_sid == user_sid && d.has_dacl && d.dacl_protected && others_access(d, user_sid) == OthersAccess::None;
}

WindowsDescriptor admin_only_folder_descriptor() {
  WindowsDescriptor d;
  d.owner_sid = kAdministratorsSid;
  d.dacl_protected = true;
  d.dacl = {WindowsAce{true, kSystemSid, kFullControl, false, true},
            WindowsAce{true, kAdministratorsSid, kFullControl, false, true},
            WindowsAce{true, kUsersSid, kReadExecute, false, true}};
  return d;
}

WindowsDescriptor owner_only_descriptor(std::string_view user_sid, bool folder) {
  WindowsDescriptor d;
  d.owner_sid = std::string(user_sid);
  d.dacl_protected = true;
  for (const std::string_view sid : {user_sid, std::string_view(kSystemSid)}) {
    d.dacl.push_back(WindowsAce{true, std::string(sid), kFullControl, false, folder});
  }
  return d;
}

bool reparse_is_link(std::uint32_t attributes, std::uint32_t reparse_tag) {
  constexpr std::uint32_t kReparsePoint = 0x400;     // FILE_ATTRIBUTE_REPARSE_POINT
  constexpr std::uint32_t kCloudMask = 0xFFFF0FFF;   // IO_REPARSE_TAG_CLOUD_1 … _F differ in bits 12-15
  constexpr std::uint32_t kCloud = 0x9000001A;       // IO_REPARSE_TAG_CLOUD
  constexpr std::uint32_t kDedup = 0x80000013;       // IO_REPARSE_TAG_DEDUP
  constexpr std::uint32_t kWof = 0x80000017;         // IO_REPARSE_TAG_WOF (compressed system files)
  if ((attributes & kReparsePoint) == 0) return false;
  if ((reparse_tag & kCloudMask) == kCloud) return false;
  return reparse_tag != kDedup && reparse_tag != kWof;
}

TreeStep tree_step(std::uint32_t attributes, std::uint32_t reparse_tag) {
  constexpr std::uint32_t kDirectory = 0x10;  // FILE_ATTRIBUTE_DIRECTORY
  const bool folder = (attributes & kDirectory) != 0;
  if (reparse_is_link(attributes, reparse_tag)) return folder ? TreeStep::remove_folder_link : TreeStep::delete_file;
  return folder ? TreeStep::enter_folder : TreeStep::delete_file;
}

std::string descriptor_sddl(const WindowsDescriptor& d) {
  std::string out = "O:" + d.owner_sid + "D:";
  if (!d.has_dacl) return out + "NO_ACCESS_CONTROL";
  if (d.dacl_protected) out += "P";
  out += "AI";
  for (const auto& ace : d.dacl) {
    std::string flags;
    if (ace.to_children) flags += "OICI";
    if (ace.inherit_only) flags += "IO";
    char mask[16];
    std::snprintf(mask, sizeof mask, "0x%x", static_cast<unsigned>(ace.mask));
    out += std::string("(") + (ace.allow ? "A" : "D") + ";" + flags + ";" + mask + ";;;" + ace.sid + ")";
  }
  return out;
}

}  // namespace corvane::platform
