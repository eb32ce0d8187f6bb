#pragma once
// ZIP fixtures written with libzip: names stored byte for byte, a Unix mode per entry (links
// and execute bits), stored or deflated data.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace corvane::testing {

struct ZipFixtureEntry {
  std::string name;
  std::string content;            // a link's target for a link mode
  std::uint32_t unix_mode = 0100644;  // 0: no Unix mode (made on DOS)
  bool stored = false;            // no compression (so tests can damage the data in place)
};

// Writes the archive; entries with a name ending in '/' are folder entries.
void write_zip(const std::filesystem::path& path, const std::vector<ZipFixtureEntry>& entries);
std::string zip_bytes(const std::vector<ZipFixtureEntry>& entries);

// Replaces every occurrence of `from` by `to` (same length) in `bytes`: damages stored data
// (a CRC mismatch) or renames an entry in both of its headers (a repeated name).
void patch_bytes(std::string& bytes, const std::string& from, const std::string& to);

}  // namespace corvane::testing
