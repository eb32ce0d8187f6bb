// Open files, renames, links and modes through Win32 calls. A reparse point at a path that must
// not be followed counts as a link (`reparse_is_link`).
#include <windows.h>
#include <fcntl.h>
#include <io.h>

#include <cstring>
#include <vector>

#include "platform/files.h"
#include "platform/os.h"
#include "platform/windows/final_path.h"
#include "platform/windows/long_path.h"
#include "platform/windows/security.h"
#include "platform/windows/utf16.h"

namespace corvane::platform {
namespace fs = std::filesystem;

namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// A FILETIME count (100 ns since 1601) as nanoseconds since 1970, as the POSIX form counts:
// nanoseconds since 1601 would not fit in 64 bits after 1893.
constexpr LONGLONG kFileTimeAt1970 = 116444736000000000LL;
std::int64_t unix_ns(LONGLONG file_time) { return static_cast<std::int64_t>(file_time - kFileTimeAt1970) * 100; }

std::error_code error_of(DWORD code) { return {static_cast<int>(code), std::system_category()}; }
std::error_code last_error() { return error_of(GetLastError()); }
std::error_code result_of(BOOL ok) { return ok ? std::error_code() : last_error(); }

HANDLE handle_of(const File& file) { return reinterpret_cast<HANDLE>(file.native()); }

bool owner_only(unsigned permissions) { return (permissions & 077) == 0; }

FileInfo info_of(HANDLE h, std::error_code& ec, bool with_owner = true) {
  BY_HANDLE_FILE_INFORMATION by{};
  if (!GetFileInformationByHandle(h, &by)) {
    ec = last_error();
    return {};
  }
  FileInfo info;
  const bool reparse = (by.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
  std::uint32_t tag = 0;
  if (reparse) {
    FILE_ATTRIBUTE_TAG_INFO tag_info{};
    if (GetFileInformationByHandleEx(h, FileAttributeTagInfo, &tag_info, sizeof tag_info)) tag = tag_info.ReparseTag;
  }
  info.link = reparse_is_link(by.dwFileAttributes, tag);
  info.folder = !info.link && (by.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  info.regular = !info.link && !info.folder;
  info.size = (static_cast<std::uint64_t>(by.nFileSizeHigh) << 32) | by.nFileSizeLow;
  info.device = by.dwVolumeSerialNumber;
  info.file_id = (static_cast<std::uint64_t>(by.nFileIndexHigh) << 32) | by.nFileIndexLow;
  FILE_BASIC_INFO basic{};
  if (GetFileInformationByHandleEx(h, FileBasicInfo, &basic, sizeof basic)) {
    info.modified_ns = unix_ns(basic.LastWriteTime.QuadPart);
    info.changed_ns = unix_ns(basic.ChangeTime.QuadPart);
  }
  if (!with_owner) {
    ec.clear();
    return info;
  }
  // Owner-only as mode 0600 is: nobody else may read it, list it or change it.
  const std::optional<WindowsDescriptor> descriptor = win::descriptor_of(h);
  const std::string& user = win::current_user_sid();
  info.owned_by_me = descriptor && !user.empty() && descriptor->owner_sid == user;
  info.permissions =
      descriptor_mode(descriptor, user, info.folder, (by.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0);
  ec.clear();
  return info;
}

FileInfo info_at(const fs::path& path, bool follow, std::error_code& ec, bool with_owner = true) {
  DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (follow ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
  const DWORD access = with_owner ? READ_CONTROL | FILE_READ_ATTRIBUTES : FILE_READ_ATTRIBUTES;
  HANDLE h = CreateFileW(win::file_path(path).c_str(), access, kShareAll, nullptr, OPEN_EXISTING, flags, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    ec = last_error();
    return {};
  }
  FileInfo info = info_of(h, ec, with_owner);
  CloseHandle(h);
  return info;
}

std::error_code set_read_only(const fs::path& path, unsigned permissions) {
  const std::wstring at = win::file_path(path);
  const DWORD attributes = GetFileAttributesW(at.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return last_error();
  const bool read_only = (permissions & 0200) == 0 && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
  DWORD wanted = read_only ? (attributes | FILE_ATTRIBUTE_READONLY) : (attributes & ~DWORD(FILE_ATTRIBUTE_READONLY));
  if (wanted == 0) wanted = FILE_ATTRIBUTE_NORMAL;
  if (wanted == attributes) return {};
  return result_of(SetFileAttributesW(at.c_str(), wanted));
}

}  // namespace

std::error_code File::close() {
  if (native_ == kNone) return {};
  return result_of(CloseHandle(reinterpret_cast<HANDLE>(release())));
}

File open_file(const fs::path& path, const OpenOptions& options, std::error_code& ec) {
  DWORD access = READ_CONTROL;
  DWORD disposition = OPEN_EXISTING;
  switch (options.mode) {
    case OpenMode::read: access |= GENERIC_READ; break;
    case OpenMode::create_new:
      access |= GENERIC_WRITE | WRITE_DAC | FILE_READ_ATTRIBUTES;
      disposition = CREATE_NEW;
      break;
    case OpenMode::truncate:
      access |= GENERIC_WRITE | WRITE_DAC | FILE_READ_ATTRIBUTES;
      disposition = CREATE_ALWAYS;
      break;
  }
  const bool creating = options.mode != OpenMode::read;
  std::optional<win::SecurityAttributes> security;
  if (creating && owner_only(options.permissions) && !win::current_user_sid().empty()) {
    security.emplace(owner_only_descriptor(win::current_user_sid(), false));
  }
  const DWORD flags = FILE_ATTRIBUTE_NORMAL | (options.follow_links ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
  HANDLE h = CreateFileW(win::file_path(path).c_str(), access, kShareAll, security ? security->get() : nullptr,
                         disposition, flags, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    ec = last_error();
    return File();
  }
  File file(reinterpret_cast<std::intptr_t>(h));
  if (!options.follow_links) {
    FILE_ATTRIBUTE_TAG_INFO tag{};
    if (GetFileInformationByHandleEx(h, FileAttributeTagInfo, &tag, sizeof tag) &&
        reparse_is_link(tag.FileAttributes, tag.ReparseTag)) {
      ec = error_of(ERROR_CANT_ACCESS_FILE);  // as O_NOFOLLOW refuses a link
      return File();
    }
  }
  // An existing file emptied by CREATE_ALWAYS keeps its access list: set the one asked for.
  if (options.mode == OpenMode::truncate && owner_only(options.permissions)) {
    std::error_code read;
    if (!owner_only(info_of(h, read).permissions) || read) (void)win::make_owner_only(h, false);
  }
  ec.clear();
  return file;
}

std::size_t read_some(const File& file, void* out, std::size_t size, std::error_code& ec) {
  DWORD got = 0;
  const DWORD want = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
  if (!ReadFile(handle_of(file), out, want, &got, nullptr)) {
    const DWORD err = GetLastError();
    if (err == ERROR_BROKEN_PIPE || err == ERROR_HANDLE_EOF) {
      ec.clear();
      return 0;
    }
    ec = error_of(err);
    return 0;
  }
  ec.clear();
  return got;
}

std::size_t read_at(const File& file, std::uint64_t offset, void* out, std::size_t size, std::error_code& ec) {
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(offset & 0xFFFFFFFFu);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  DWORD got = 0;
  const DWORD want = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
  if (!ReadFile(handle_of(file), out, want, &got, &at)) {
    const DWORD err = GetLastError();
    if (err == ERROR_HANDLE_EOF) {
      ec.clear();
      return 0;
    }
    ec = error_of(err);
    return 0;
  }
  ec.clear();
  return got;
}

std::error_code write_all(const File& file, std::string_view bytes) {
  while (!bytes.empty()) {
    const DWORD want = bytes.size() > 0x40000000 ? 0x40000000 : static_cast<DWORD>(bytes.size());
    DWORD put = 0;
    if (!WriteFile(handle_of(file), bytes.data(), want, &put, nullptr)) return last_error();
    bytes.remove_prefix(put);
  }
  return {};
}

std::error_code flush_to_disk(const File& file) { return result_of(FlushFileBuffers(handle_of(file))); }

FileInfo file_info(const File& file, std::error_code& ec) { return info_of(handle_of(file), ec); }

FileInfo entry_info(const fs::path& path, std::error_code& ec) { return info_at(path, false, ec); }

FileInfo path_info(const fs::path& path, std::error_code& ec) { return info_at(path, true, ec); }

// Without the security descriptor, which takes a call and a walk through its entries.
FileInfo path_identity(const fs::path& path, std::error_code& ec) { return info_at(path, true, ec, false); }

namespace {

bool gone(DWORD err) { return err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND; }

// The reparse tag of the entry at the path (FindFirstFileW names it in dwReserved0), 0 when
// it cannot be read (such a reparse point is then taken for a link of an unknown kind).
DWORD reparse_tag_at(const fs::path& path) {
  WIN32_FIND_DATAW found{};
  HANDLE h = FindFirstFileW(win::file_path(path).c_str(), &found);
  if (h == INVALID_HANDLE_VALUE) return 0;
  FindClose(h);
  return found.dwReserved0;
}

// Removes one entry of a tree after clearing its read-only attribute, which would refuse it.
std::error_code remove_entry(const fs::path& path, DWORD attributes, bool folder) {
  const std::wstring at = win::file_path(path);
  if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) {
    SetFileAttributesW(at.c_str(), (attributes & ~DWORD(FILE_ATTRIBUTE_READONLY)) | FILE_ATTRIBUTE_NORMAL);
  }
  if (folder ? RemoveDirectoryW(at.c_str()) : DeleteFileW(at.c_str())) return {};
  const DWORD err = GetLastError();
  return gone(err) ? std::error_code() : error_of(err);
}

std::error_code remove_tree_at(const fs::path& path, DWORD attributes, DWORD tag) {
  const TreeStep step = tree_step(attributes, (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ? tag : 0);
  if (step != TreeStep::enter_folder) return remove_entry(path, attributes, step == TreeStep::remove_folder_link);
  struct Child {
    fs::path path;
    DWORD attributes;
    DWORD tag;
  };
  std::vector<Child> children;
  std::error_code first;
  WIN32_FIND_DATAW found{};
  HANDLE h = FindFirstFileW(win::file_path(path / L"*").c_str(), &found);
  if (h == INVALID_HANDLE_VALUE) {
    if (const DWORD err = GetLastError(); err != ERROR_FILE_NOT_FOUND) first = error_of(err);
  } else {
    do {
      const std::wstring name = found.cFileName;
      if (name == L"." || name == L"..") continue;
      children.push_back({path / name, found.dwFileAttributes, found.dwReserved0});
    } while (FindNextFileW(h, &found));
    FindClose(h);
  }
  for (const Child& child : children) {
    if (auto e = remove_tree_at(child.path, child.attributes, child.tag); e && !first) first = e;
  }
  if (auto e = remove_entry(path, attributes, true); e && !first) first = e;
  return first;
}

// The kind of an entry from its attributes and reparse tag (FindFirstFileW's), as `entry_kind`
// tells it.
EntryKind kind_of(DWORD attributes, DWORD tag) {
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 && reparse_is_link(attributes, tag)) return EntryKind::link;
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return EntryKind::folder;
  return (attributes & FILE_ATTRIBUTE_DEVICE) != 0 ? EntryKind::other : EntryKind::file;
}

}  // namespace

EntryKind entry_kind(const fs::path& path, std::error_code& ec) {
  const DWORD attributes = GetFileAttributesW(win::file_path(path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD err = GetLastError();
    if (gone(err) || err == ERROR_INVALID_NAME || err == ERROR_DIRECTORY) {
      ec.clear();
      return EntryKind::missing;
    }
    ec = error_of(err);
    return EntryKind::other;
  }
  ec.clear();
  // A volume's root is the volume itself, never a link to elsewhere (Wine shows a drive letter,
  // its symbolic link to a Unix folder, as a reparse point that FindFirstFileW cannot name).
  const bool volume_root = path.has_root_directory() && !path.has_relative_path();
  const bool reparse = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 && !volume_root;
  if (reparse && reparse_is_link(attributes, reparse_tag_at(path))) return EntryKind::link;
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return EntryKind::folder;
  return (attributes & FILE_ATTRIBUTE_DEVICE) != 0 ? EntryKind::other : EntryKind::file;
}

// FindFirstFileW names each entry's attributes and reparse tag, so no entry is opened.
std::vector<FolderEntry> list_folder(const fs::path& folder, std::error_code& ec) {
  ec.clear();
  std::vector<FolderEntry> out;
  WIN32_FIND_DATAW found{};
  HANDLE h = FindFirstFileW(win::file_path(folder / L"*").c_str(), &found);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD err = GetLastError();
    // An empty volume root lists nothing at all, not even "." and "..".
    std::error_code unread;
    if (err != ERROR_FILE_NOT_FOUND || !path_info(folder, unread).folder) ec = error_of(err);
    return out;
  }
  do {
    const std::wstring_view name = found.cFileName;
    if (name == L"." || name == L"..") continue;
    out.push_back({folder / found.cFileName, kind_of(found.dwFileAttributes, found.dwReserved0)});
  } while (FindNextFileW(h, &found));
  const DWORD err = GetLastError();
  FindClose(h);
  if (err != ERROR_NO_MORE_FILES) ec = error_of(err);
  return out;
}

fs::path real_path(const fs::path& path, std::error_code& ec) {
  HANDLE h = CreateFileW(win::file_path(path).c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    ec = last_error();
    return {};
  }
  DWORD err = ERROR_SUCCESS;
  std::wstring out = win::final_path_of(h, VOLUME_NAME_DOS, err);
  CloseHandle(h);
  if (err != ERROR_SUCCESS) {
    ec = error_of(err);
    return {};
  }
  // \\?\C:\x as C:\x, \\?\UNC\server\share as \\server\share.
  if (out.starts_with(L"\\\\?\\UNC\\")) {
    out = L"\\\\" + out.substr(8);
  } else if (out.starts_with(L"\\\\?\\")) {
    out = out.substr(4);
  }
  ec.clear();
  return fs::path(out);
}

std::error_code remove_tree(const fs::path& path) {
  const DWORD attributes = GetFileAttributesW(win::file_path(path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD err = GetLastError();
    return gone(err) ? std::error_code() : error_of(err);
  }
  const DWORD tag = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ? reparse_tag_at(path) : 0;
  return remove_tree_at(path, attributes, tag);
}

// An entry that is owner-only already keeps its list: writing it again would pass it down a
// folder's whole tree once more (and Wine, which keeps only a list given at creation, opens an
// entry to everyone when a list is set on it later).
std::error_code set_permissions(const fs::path& path, unsigned permissions) {
  std::error_code ec;
  const FileInfo info = path_info(path, ec);
  if (ec) return ec;
  if (owner_only(permissions) && !owner_only(info.permissions)) {
    if (const DWORD err = win::make_owner_only(path, info.folder); err != ERROR_SUCCESS) return error_of(err);
  }
  return set_read_only(path, permissions);
}

std::error_code set_permissions(const File& file, unsigned permissions) {
  std::error_code unread;
  const FileInfo info = file_info(file, unread);
  if (owner_only(permissions) && (unread || !owner_only(info.permissions))) {
    if (const DWORD err = win::make_owner_only(handle_of(file), false); err != ERROR_SUCCESS) return error_of(err);
  }
  FILE_BASIC_INFO basic{};
  if (!GetFileInformationByHandleEx(handle_of(file), FileBasicInfo, &basic, sizeof basic)) return last_error();
  const DWORD before = basic.FileAttributes;
  if ((permissions & 0200) == 0) {
    basic.FileAttributes |= FILE_ATTRIBUTE_READONLY;
  } else {
    basic.FileAttributes &= ~DWORD(FILE_ATTRIBUTE_READONLY);
  }
  if (basic.FileAttributes == before) return {};
  if (basic.FileAttributes == 0) basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
  return result_of(SetFileInformationByHandle(handle_of(file), FileBasicInfo, &basic, sizeof basic));
}

void set_owner_like(const File&, const FileInfo&) {}

std::error_code make_folder(const fs::path& path, unsigned permissions) {
  std::optional<win::SecurityAttributes> security;
  if (owner_only(permissions) && !win::current_user_sid().empty()) {
    security.emplace(owner_only_descriptor(win::current_user_sid(), true));
  }
  return result_of(CreateDirectoryW(win::file_path(path).c_str(), security ? security->get() : nullptr));
}

// Folder by folder from the first missing one, as std::filesystem does, but through the
// extended-length form wherever the path is long.
std::error_code make_directories(const fs::path& folder) {
  if (folder.empty()) return {};
  std::error_code ec;
  const auto folder_there = [&]() -> std::error_code {
    const FileInfo info = path_info(folder, ec);  // a link to a folder counts as one
    if (ec) return ec;
    return info.folder ? std::error_code() : error_of(ERROR_DIRECTORY);
  };
  switch (entry_kind(folder, ec)) {
    case EntryKind::missing: break;
    case EntryKind::folder: return {};
    case EntryKind::link: return folder_there();
    case EntryKind::file: return error_of(ERROR_DIRECTORY);
    case EntryKind::other: return ec ? ec : error_of(ERROR_DIRECTORY);
  }
  const fs::path parent = folder.parent_path();
  if (!parent.empty() && parent != folder) {
    if (auto above = make_directories(parent)) return above;
  }
  const std::error_code made = make_folder(folder, 0777);
  if (!made) return {};
  return is_already_there(made) ? folder_there() : made;  // made meanwhile by another
}

std::error_code copy_file(const fs::path& from, const fs::path& to) {
  return result_of(CopyFileW(win::file_path(from).c_str(), win::file_path(to).c_str(), TRUE));
}

std::error_code remove_file(const fs::path& path) {
  const std::wstring at = win::file_path(path);
  const DWORD attributes = GetFileAttributesW(at.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
      (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    return result_of(RemoveDirectoryW(at.c_str()));  // a junction or folder link, never its content
  }
  if (DeleteFileW(at.c_str())) return {};
  const DWORD err = GetLastError();
  if (err == ERROR_ACCESS_DENIED && attributes != INVALID_FILE_ATTRIBUTES &&
      (attributes & FILE_ATTRIBUTE_READONLY) != 0) {
    // A read-only file is removed as unlink removes one here.
    SetFileAttributesW(at.c_str(), (attributes & ~DWORD(FILE_ATTRIBUTE_READONLY)) | FILE_ATTRIBUTE_NORMAL);
    return result_of(DeleteFileW(at.c_str()));
  }
  return error_of(err);
}

namespace {

bool held_open_by_another(DWORD err) { return err == ERROR_ACCESS_DENIED || err == ERROR_SHARING_VIOLATION; }

// Renames over a file that someone holds open (as every file here is opened, with
// FILE_SHARE_DELETE) or that is read-only, with POSIX semantics, where the file system offers
// them (NTFS on Windows 10 1809 and later; FILE_RENAME_INFORMATION_EX): the reader keeps the
// old file, the name moves to the new one, and a read-only target is replaced as rename(2)
// replaces a 0444 file (FILE_RENAME_FLAG_IGNORE_READONLY_ATTRIBUTE).
DWORD rename_over_open_file(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  const std::wstring target = win::file_path(fs::absolute(to, ec));
  if (ec) return ERROR_INVALID_PARAMETER;
  HANDLE h = CreateFileW(win::file_path(from).c_str(), DELETE | SYNCHRONIZE, kShareAll, nullptr, OPEN_EXISTING,
                         FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return GetLastError();
  std::vector<unsigned char> buffer(sizeof(FILE_RENAME_INFO) + target.size() * sizeof(wchar_t));
  auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
  // The flags share the first field with ReplaceIfExists (older headers know only that one).
  constexpr DWORD kIgnoreReadOnly = 0x40;  // FILE_RENAME_FLAG_IGNORE_READONLY_ATTRIBUTE, not in older headers
  const DWORD flags = FILE_RENAME_FLAG_REPLACE_IF_EXISTS | FILE_RENAME_FLAG_POSIX_SEMANTICS | kIgnoreReadOnly;
  std::memcpy(buffer.data(), &flags, sizeof flags);
  info->RootDirectory = nullptr;
  info->FileNameLength = static_cast<DWORD>(target.size() * sizeof(wchar_t));
  std::memcpy(info->FileName, target.data(), target.size() * sizeof(wchar_t));
  constexpr auto kRenameInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(22);  // FileRenameInfoEx (Windows 10)
  const BOOL ok = SetFileInformationByHandle(h, kRenameInfoEx, info, static_cast<DWORD>(buffer.size()));
  const DWORD err = ok ? ERROR_SUCCESS : GetLastError();
  CloseHandle(h);
  return err;
}

// MoveFileExW refuses to replace a read-only file (ERROR_ACCESS_DENIED). Without POSIX
// semantics the attribute is taken off the target for the move and put back should it fail.
DWORD move_over_read_only(const std::wstring& from, const std::wstring& to, DWORD move) {
  const DWORD attributes = GetFileAttributesW(to.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_READONLY) == 0 ||
      (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return ERROR_ACCESS_DENIED;
  }
  const DWORD cleared = attributes & ~DWORD(FILE_ATTRIBUTE_READONLY);
  if (!SetFileAttributesW(to.c_str(), cleared == 0 ? FILE_ATTRIBUTE_NORMAL : cleared)) return GetLastError();
  if (MoveFileExW(from.c_str(), to.c_str(), move)) return ERROR_SUCCESS;
  const DWORD err = GetLastError();
  SetFileAttributesW(to.c_str(), attributes);
  return err;
}

}  // namespace

std::error_code rename_replacing(const fs::path& from, const fs::path& to) {
  constexpr DWORD kMove = MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH;
  const std::wstring source = win::file_path(from);
  const std::wstring target = win::file_path(to);
  if (MoveFileExW(source.c_str(), target.c_str(), kMove)) return {};
  DWORD err = GetLastError();
  if (!held_open_by_another(err)) return error_of(err);
  // The destination is open elsewhere (a reader of the file being replaced) or read-only.
  if (rename_over_open_file(from, to) == ERROR_SUCCESS) return {};
  if (err == ERROR_ACCESS_DENIED) {
    err = move_over_read_only(source, target, kMove);
    if (err == ERROR_SUCCESS) return {};
  }
  // Without POSIX semantics (other file systems, Wine): again once the reader lets go, for a
  // bounded while.
  for (int attempt = 0; attempt < 100 && held_open_by_another(err); ++attempt) {
    Sleep(10);
    if (MoveFileExW(source.c_str(), target.c_str(), kMove)) return {};
    err = GetLastError();
  }
  return error_of(err);
}

std::error_code rename_no_replace(const fs::path& from, const fs::path& to) {
  return result_of(MoveFileExW(win::file_path(from).c_str(), win::file_path(to).c_str(), MOVEFILE_WRITE_THROUGH));
}

std::error_code hard_link(const fs::path& existing, const fs::path& link) {
  return result_of(CreateHardLinkW(win::file_path(link).c_str(), win::file_path(existing).c_str(), nullptr));
}

bool links_unsupported(const std::error_code& error) {
  return error.category() == std::system_category() &&
         (error.value() == ERROR_INVALID_FUNCTION || error.value() == ERROR_NOT_SUPPORTED ||
          error.value() == ERROR_NOT_SAME_DEVICE);
}

void flush_folder(const fs::path&) {}  // renames are made with MOVEFILE_WRITE_THROUGH

int c_descriptor(File&& file) {
  const int fd = _open_osfhandle(file.native(), _O_RDONLY | _O_BINARY);
  if (fd >= 0) file.release();
  return fd;
}

void close_c_descriptor(int descriptor) { _close(descriptor); }

bool is_not_found(const std::error_code& error) {
  if (error.category() == std::system_category()) {
    return error.value() == ERROR_FILE_NOT_FOUND || error.value() == ERROR_PATH_NOT_FOUND;
  }
  return error == std::errc::no_such_file_or_directory;
}

bool is_already_there(const std::error_code& error) {
  if (error.category() == std::system_category()) {
    return error.value() == ERROR_FILE_EXISTS || error.value() == ERROR_ALREADY_EXISTS;
  }
  return error == std::errc::file_exists;
}

std::string system_error_text(int code) {
  LPWSTR text = nullptr;
  const DWORD n = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
      static_cast<DWORD>(code), 0, reinterpret_cast<LPWSTR>(&text), 0, nullptr);
  std::wstring message = n > 0 && text != nullptr ? std::wstring(text, n) : std::wstring();
  if (text != nullptr) LocalFree(text);
  while (!message.empty() && (message.back() == L'\r' || message.back() == L'\n' || message.back() == L' ' ||
                              message.back() == L'.' || message.back() == L'\x3002')) {
    message.pop_back();
  }
  if (message.empty()) return "系统错误 " + std::to_string(code);
  return win::narrow(message);
}

SystemError system_error_of_errno(int errno_value) {
  constexpr DWORD kDirectoryNotSupported = 336;  // ERROR_DIRECTORY_NOT_SUPPORTED, not in mingw's headers
  struct Match {
    std::errc error;
    DWORD code;
  };
  static constexpr Match kMatches[] = {
      {std::errc::no_such_file_or_directory, ERROR_FILE_NOT_FOUND},
      {std::errc::permission_denied, ERROR_ACCESS_DENIED},
      {std::errc::operation_not_permitted, ERROR_ACCESS_DENIED},
      {std::errc::file_exists, ERROR_ALREADY_EXISTS},
      {std::errc::not_a_directory, ERROR_DIRECTORY},
      {std::errc::is_a_directory, kDirectoryNotSupported},
      {std::errc::directory_not_empty, ERROR_DIR_NOT_EMPTY},
      {std::errc::no_space_on_device, ERROR_DISK_FULL},
      {std::errc::read_only_file_system, ERROR_WRITE_PROTECT},
      {std::errc::cross_device_link, ERROR_NOT_SAME_DEVICE},
      {std::errc::filename_too_long, ERROR_FILENAME_EXCED_RANGE},
      {std::errc::device_or_resource_busy, ERROR_BUSY},
      {std::errc::text_file_busy, ERROR_SHARING_VIOLATION},
      {std::errc::too_many_files_open, ERROR_TOO_MANY_OPEN_FILES},
      {std::errc::bad_file_descriptor, ERROR_INVALID_HANDLE},
      {std::errc::invalid_argument, ERROR_INVALID_PARAMETER},
      {std::errc::not_enough_memory, ERROR_NOT_ENOUGH_MEMORY},
      {std::errc::broken_pipe, ERROR_BROKEN_PIPE},
      {std::errc::too_many_symbolic_link_levels, ERROR_CANT_RESOLVE_FILENAME},
      {std::errc::function_not_supported, ERROR_NOT_SUPPORTED},
      {std::errc::not_supported, ERROR_NOT_SUPPORTED},
      {std::errc::timed_out, ERROR_TIMEOUT},
  };
  for (const Match& m : kMatches) {
    if (static_cast<int>(m.error) == errno_value) {
      return {static_cast<int>(m.code), system_error_text(static_cast<int>(m.code))};
    }
  }
  return {errno_value, std::generic_category().message(errno_value)};
}

unsigned long process_id() { return GetCurrentProcessId(); }

}  // namespace corvane::platform
