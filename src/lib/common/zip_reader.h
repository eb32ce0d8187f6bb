#pragma once
// The program's one ZIP reader (over libzip): opens an archive from a file or from memory,
// lists its entries with their names exactly as stored (no re-encoding, `\` kept), and reads
// an entry's decompressed bytes with the CRC-32 checked. A failed read fails the caller's
// attempt; nothing here writes to disk (see zip_unpack.h for that).
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/common/result.h"

struct zip;

namespace corvane {

struct ZipEntry {
  std::uint64_t index = 0;
  std::string name;  // stored bytes, unchanged
  std::uint64_t size = 0;
  std::uint64_t compressed_size = 0;
  std::uint8_t made_by = 0;  // "version made by" host system (0 DOS, 3 Unix, 10 NTFS, 19 macOS …)
  std::uint32_t external_attributes = 0;

  // The Unix mode (st_mode bits) when the entry was made on a Unix-like host and carries one.
  std::optional<std::uint32_t> unix_mode() const;
  // A symbolic link (Unix mode) or a Windows reparse point (DOS attributes).
  bool is_link() const;
  // A folder: the name ends with `/` or `\`, or the attributes say so.
  bool is_folder() const;
  // Neither file nor folder by its Unix mode (device, fifo, socket).
  bool is_special() const;
};

class ZipReader {
 public:
  // The archive file; an unreadable file fails with the system's text, a file that is no ZIP
  // archive with the reader's text.
  static Result<ZipReader> open_file(const std::filesystem::path& path);
  // An archive held in memory (the bytes are kept by the reader).
  static Result<ZipReader> open_memory(std::string bytes);

  ZipReader(ZipReader&&) noexcept;
  ZipReader& operator=(ZipReader&&) noexcept;
  ~ZipReader();

  std::size_t entry_count() const { return entries_.size(); }
  const std::vector<ZipEntry>& entries() const { return entries_; }
  // Names stored more than once (each listed once, in the order of their first repeat).
  std::vector<std::string> repeated_names() const;
  // The first entry of that exact stored name.
  std::optional<std::size_t> find(std::string_view name) const;

  // Streams the entry's decompressed bytes to `sink` in pieces; fails with the reader's text
  // (a CRC mismatch included), or with the sink's own failure.
  Status read(std::size_t index, const std::function<Status(std::string_view)>& sink) const;
  // The whole entry; more than `limit` bytes fails with `limit_text`.
  Result<std::string> read_all(std::size_t index, std::uint64_t limit, std::string_view limit_text) const;

 private:
  struct Archive;
  explicit ZipReader(std::unique_ptr<Archive> archive);
  std::unique_ptr<Archive> archive_;
  std::vector<ZipEntry> entries_;
};

}  // namespace corvane
