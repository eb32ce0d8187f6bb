#pragma once
// Who may change a file or folder on Windows, decided from its security descriptor alone
// (owner and access-control entries, as GetNamedSecurityInfo gives them), so the rule is the
// same wherever it runs. The Windows platform layer reads the descriptors of a program and of
// every folder above it and asks `planted_way_risk`; a program that another account could
// have put there or changed is not run.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::platform {

struct WindowsAce {
  bool allow = true;          // ACCESS_ALLOWED_ACE (else a deny entry, which grants nothing)
  std::string sid;            // "S-1-5-11", …
  std::uint32_t mask = 0;     // access rights
  bool inherit_only = false;  // applies to children only, not to this object
  bool to_children = false;   // inherited by the files and folders below (OBJECT_ and CONTAINER_INHERIT_ACE)
};

struct WindowsDescriptor {
  std::string owner_sid;
  bool has_dacl = true;  // a missing (null) DACL lets everyone do everything
  std::vector<WindowsAce> dacl;
  bool dacl_protected = false;  // SE_DACL_PROTECTED: nothing is inherited from the parent folder
};

// What accounts other than the user, the administrators and the system may do to the object.
enum class OthersAccess {
  None,    // nothing that changes it
  AddOnly, // only add new entries to a folder (as on a drive root), not change existing ones
  Change,  // write, replace, delete, or change its owner or access rights
};

OthersAccess others_access(const WindowsDescriptor& descriptor, std::string_view user_sid);

// Whether the object is the user's own as mode 0600/0700 is here: accounts other than the
// user, the administrators and the system may neither change it (`others_access`) nor read,
// list or run it. A folder everyone may read is not private, however few may write to it.
bool only_owner_may_use(const WindowsDescriptor& descriptor, std::string_view user_sid);

// The mode bits (07777) the file seam shows for an entry with this descriptor, as a mode of
// the POSIX form reads: 0600 when only its owner may use it (`only_owner_may_use`), else 0644;
// a folder may also be entered by whoever may read it (0700, 0755); a read-only file (the
// attribute) has no write bits. A descriptor that cannot be read counts as not owner-only.
unsigned descriptor_mode(const std::optional<WindowsDescriptor>& descriptor, std::string_view user_sid, bool folder,
                         bool read_only);

struct WindowsWayEntry {
  std::string path;
  WindowsDescriptor descriptor;
};

// The entries of the way to `path` that are judged, from the drive's root down to the entry
// itself: every folder and the entry, except a folder above `stop_at` (the user's profile)
// while the way goes on down into it. A folder of that way where the path leaves it, and
// the entry itself, are always judged (the rule of the POSIX form). Paths are Windows path
// text in UTF-8 (C:\a\b, \\server\share\x; '/' counts as a separator, names compare
// without regard to ASCII case), so the rule reads the same in both builds; a `stop_at` that is
// not absolute is no bound. The entries come back with '\' between names.
std::vector<std::string> judged_way(std::string_view path, const std::optional<std::string>& stop_at);

// `way` runs from the drive root (or the user's profile) down to the program itself. Why the
// program may have been planted, or none: every entry must be owned by a trusted account and
// changeable by no one else; a folder to which others may only add entries counts as safe
// when the entry below it has a trusted owner.
std::optional<std::string> planted_way_risk(const std::vector<WindowsWayEntry>& way, std::string_view user_sid);

// The folder the program makes for the user's own tools (the default install root on a drive
// root): owned by the user, nothing inherited from the drive (whose "Authenticated Users:
// Modify" would let any account change the tools on the user's Path), full control for the
// user, the system and the administrators, passed on to everything below.
WindowsDescriptor user_tool_folder_descriptor(std::string_view user_sid);

// The access list an existing folder for the user's tools (an install root, an npm prefix)
// is given: `user_tool_folder_descriptor` when the folder is owned by the user and others may
// change it or add to it; none when it needs nothing, or when it belongs to another account
// (such a folder is refused, never taken over).
std::optional<WindowsDescriptor> tool_folder_tightening(const WindowsDescriptor& current, std::string_view user_sid);

// Whether a folder's descriptor is the protection of a folder for the user's tools: owned by
// the user, nothing inherited from above, and nobody but the user, the administrators and the
// system may change it or add to it (what `user_tool_folder_descriptor` gives).
bool is_tool_folder_descriptor(const WindowsDescriptor& descriptor, std::string_view user_sid);

// A folder that only the administrators and the system may change (the place an elevated
// task copies what it is about to run): owned by the administrators, nothing inherited, full
// control for the system and the administrators, read and execute for the local users, all
// passed on to everything below.
WindowsDescriptor admin_only_folder_descriptor();

// A file or folder that only this account may use (owner-only, as mode 0600/0700 here): owned
// by the user, nothing inherited, full control for the user and the system; a folder passes
// it on to everything below.
WindowsDescriptor owner_only_descriptor(std::string_view user_sid, bool folder);

// Whether an entry with these attributes (FILE_ATTRIBUTE_*) and reparse tag (IO_REPARSE_TAG_*)
// is taken for a link, as a symbolic link is here: every reparse point is (symbolic links,
// junctions, app execution aliases, unknown kinds), except those that stand for the entry's
// own content kept elsewhere (cloud-file placeholders, deduplicated and compressed files).
bool reparse_is_link(std::uint32_t attributes, std::uint32_t reparse_tag);

// What removing a tree does with one entry of these attributes and reparse tag (as
// FindFirstFileW gives them: dwFileAttributes, and dwReserved0 when the entry is a reparse
// point). A link (`reparse_is_link`) is removed as itself and never entered: a junction or a
// folder link with RemoveDirectoryW, which removes the link and leaves its target alone, a
// file link with DeleteFileW. A real folder (a folder of cloud placeholders among them) is
// entered and emptied first.
enum class TreeStep { delete_file, remove_folder_link, enter_folder };
TreeStep tree_step(std::uint32_t attributes, std::uint32_t reparse_tag);

// The descriptor in the security descriptor definition language, as
// ConvertStringSecurityDescriptorToSecurityDescriptorW and PowerShell's
// SetSecurityDescriptorSddlForm read it: "O:<owner>D:[P]AI(A;OICI;0x1f01ff;;;<sid>)…".
std::string descriptor_sddl(const WindowsDescriptor& descriptor);

}  // namespace corvane::platform
