#include "lib/common/zip_reader.h"

#include <zip.h>

#include <unordered_map>
#include <unordered_set>

#include "lib/common/io_error.h"
#include "platform/files.h"

namespace corvane {

namespace {

constexpr std::uint32_t kDosDirectory = 0x10;
constexpr std::uint32_t kDosReparsePoint = 0x400;

std::string code_text(int code) {
  zip_error_t e;
  zip_error_init_with_code(&e, code);
  std::string text = zip_error_strerror(&e);
  zip_error_fini(&e);
  return text;
}

std::string error_text(zip_error_t* e) {
  const char* s = e != nullptr ? zip_error_strerror(e) : nullptr;
  return s != nullptr && *s != '\0' ? std::string(s) : std::string("ZIP 读取失败");
}

bool unix_host(std::uint8_t made_by) { return made_by == ZIP_OPSYS_UNIX || made_by == ZIP_OPSYS_OS_X; }

bool dos_host(std::uint8_t made_by) {
  return made_by == ZIP_OPSYS_DOS || made_by == ZIP_OPSYS_WINDOWS_NTFS || made_by == ZIP_OPSYS_VFAT;
}

}  // namespace

struct ZipReader::Archive {
  zip_t* za = nullptr;
  std::string bytes;  // the archive of open_memory
  ~Archive() {
    if (za != nullptr) zip_discard(za);
  }
};

std::optional<std::uint32_t> ZipEntry::unix_mode() const {
  std::uint32_t mode = external_attributes >> 16;
  if (!unix_host(made_by) || mode == 0) return std::nullopt;
  return mode;
}

// The kinds of a Unix mode as the archive stores them (the same on every system).
constexpr std::uint32_t kKindMask = 0170000;
constexpr std::uint32_t kRegular = 0100000;
constexpr std::uint32_t kFolder = 0040000;
constexpr std::uint32_t kLink = 0120000;

bool ZipEntry::is_link() const {
  if (auto mode = unix_mode()) return (*mode & kKindMask) == kLink;
  return dos_host(made_by) && (external_attributes & kDosReparsePoint) != 0;
}

bool ZipEntry::is_folder() const {
  if (!name.empty() && (name.back() == '/' || name.back() == '\\')) return true;
  if (auto mode = unix_mode()) return (*mode & kKindMask) == kFolder;
  return dos_host(made_by) && (external_attributes & kDosDirectory) != 0;
}

bool ZipEntry::is_special() const {
  auto mode = unix_mode();
  if (!mode || (*mode & kKindMask) == 0) return false;
  const std::uint32_t kind = *mode & kKindMask;
  return kind != kRegular && kind != kFolder && kind != kLink;
}

ZipReader::ZipReader(std::unique_ptr<Archive> archive) : archive_(std::move(archive)) {
  zip_t* za = archive_->za;
  zip_int64_t n = zip_get_num_entries(za, 0);
  for (zip_int64_t i = 0; i < n; ++i) {
    auto idx = static_cast<zip_uint64_t>(i);
    ZipEntry e;
    e.index = idx;
    if (const char* name = zip_get_name(za, idx, ZIP_FL_ENC_RAW)) e.name = name;
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(za, idx, ZIP_FL_ENC_RAW, &st) == 0) {
      if (st.valid & ZIP_STAT_SIZE) e.size = st.size;
      if (st.valid & ZIP_STAT_COMP_SIZE) e.compressed_size = st.comp_size;
    }
    zip_uint8_t opsys = 0;
    zip_uint32_t attr = 0;
    if (zip_file_get_external_attributes(za, idx, 0, &opsys, &attr) == 0) {
      e.made_by = opsys;
      e.external_attributes = attr;
    }
    entries_.push_back(std::move(e));
  }
}

ZipReader::ZipReader(ZipReader&&) noexcept = default;
ZipReader& ZipReader::operator=(ZipReader&&) noexcept = default;
ZipReader::~ZipReader() = default;

Result<ZipReader> ZipReader::open_file(const std::filesystem::path& path) {
  std::error_code ec;
  platform::File file = platform::open_file(path, {}, ec);
  if (ec) return fail(io_error_text(ec));
  const int fd = platform::c_descriptor(std::move(file));
  if (fd < 0) return fail(io_error_text(std::make_error_code(std::errc::too_many_files_open)));
  int code = 0;
  zip_t* za = zip_fdopen(fd, ZIP_RDONLY, &code);
  if (za == nullptr) {
    platform::close_c_descriptor(fd);
    return fail(code_text(code));
  }
  auto archive = std::make_unique<Archive>();
  archive->za = za;
  return ZipReader(std::move(archive));
}

Result<ZipReader> ZipReader::open_memory(std::string bytes) {
  auto archive = std::make_unique<Archive>();
  archive->bytes = std::move(bytes);
  zip_error_t e;
  zip_error_init(&e);
  zip_source_t* src = zip_source_buffer_create(archive->bytes.data(), archive->bytes.size(), 0, &e);
  if (src == nullptr) {
    std::string text = error_text(&e);
    zip_error_fini(&e);
    return fail(text);
  }
  zip_t* za = zip_open_from_source(src, ZIP_RDONLY, &e);
  if (za == nullptr) {
    zip_source_free(src);
    std::string text = error_text(&e);
    zip_error_fini(&e);
    return fail(text);
  }
  zip_error_fini(&e);
  archive->za = za;
  return ZipReader(std::move(archive));
}

std::vector<std::string> ZipReader::repeated_names() const {
  std::unordered_set<std::string_view> seen, listed;
  std::vector<std::string> out;
  for (const auto& e : entries_) {
    if (!seen.insert(e.name).second && listed.insert(e.name).second) out.push_back(e.name);
  }
  return out;
}

std::optional<std::size_t> ZipReader::find(std::string_view name) const {
  for (std::size_t i = 0; i < entries_.size(); ++i)
    if (entries_[i].name == name) return i;
  return std::nullopt;
}

Status ZipReader::read(std::size_t index, const std::function<Status(std::string_view)>& sink) const {
  if (index >= entries_.size()) return fail(code_text(ZIP_ER_INVAL));
  zip_file_t* f = zip_fopen_index(archive_->za, entries_[index].index, 0);
  if (f == nullptr) return fail(error_text(zip_get_error(archive_->za)));
  std::string buf(65536, '\0');
  Status result;
  for (;;) {
    zip_int64_t n = zip_fread(f, buf.data(), buf.size());
    if (n < 0) {
      result = fail(error_text(zip_file_get_error(f)));
      break;
    }
    if (n == 0) break;
    if (auto s = sink(std::string_view(buf.data(), static_cast<std::size_t>(n))); !s) {
      result = s;
      break;
    }
  }
  zip_fclose(f);
  return result;
}

Result<std::string> ZipReader::read_all(std::size_t index, std::uint64_t limit, std::string_view limit_text) const {
  std::string out;
  auto s = read(index, [&](std::string_view piece) -> Status {
    if (out.size() + piece.size() > limit) return fail(std::string(limit_text));
    out.append(piece);
    return {};
  });
  if (!s) return fail(s.error());
  return out;
}

}  // namespace corvane
