#pragma once
// ASAR archive fixtures: a file tree packed behind the 16-byte prefix and the JSON header, with
// every field a test may want wrong, and holes (sparse, never written) for large files.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace corvane::testing {

struct AsarFixtureFile {
  std::string path;     // "/"-separated inside the archive, e.g. ".vite/build/index.js"
  std::string content;  // written at the start of the file's bytes
  std::uint64_t hole = 0;  // further bytes after the content, left as a hole (zeros)
  // Written into the entry instead of the true values when set.
  std::optional<nlohmann::json> offset;
  std::optional<nlohmann::json> size;
  bool unpacked = false;  // "unpacked": true (the bytes are not packed at all)
  nlohmann::json extra = nlohmann::json::object();  // further members of the entry
};

struct AsarFixture {
  std::vector<AsarFixtureFile> files;
  std::vector<std::string> folders;     // empty folders to add ("a/b")
  std::optional<nlohmann::json> header;  // the whole JSON header instead of the built one
  std::optional<std::string> header_text;  // the JSON text as is (invalid JSON, say)
  std::size_t json_padding = 0;   // spaces appended to the JSON text (counted in its length)
  std::size_t block_padding = 0;  // bytes between the JSON text and the data area
  std::uint32_t size_field = 4;
  std::optional<std::uint32_t> json_length;   // written instead of the true length
  std::optional<std::uint32_t> header_block;  // written instead of the true block size
  std::uint64_t data_gap = 0;       // a hole at the start of the data area, before the first file
  std::uint64_t trailing_hole = 0;  // a hole after the last file
};

// The JSON header built from the files and folders (offsets as decimal strings).
nlohmann::json asar_fixture_header(const AsarFixture& fixture);

// Writes the archive (parents created); files follow each other in the data area in order.
void write_asar(const std::filesystem::path& path, const AsarFixture& fixture);

}  // namespace corvane::testing
