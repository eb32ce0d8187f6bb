#pragma once
// The embedded web front end: a fixed table of Brotli-compressed files under their URL
// paths, found through a perfect hash (one hash, one comparison per lookup).
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::context {

struct AssetEntry {
  std::string_view path;        // URL path with its leading "/"
  const std::uint8_t* stored;   // Brotli stream of the file's bytes
  std::size_t stored_size;
  std::size_t file_size;        // size once decompressed
};

struct AssetTable {
  const AssetEntry* entries = nullptr;  // in slot order
  std::size_t entry_count = 0;
  const std::int32_t* slots = nullptr;  // slot -> entry index, or -1
  std::size_t slot_count = 0;
  std::uint64_t seed = 0;
  const std::string_view* script_digests = nullptr;  // "'sha256-…='" of each script, in path order
  std::size_t digest_count = 0;
};

// The hash the build used to place the paths; shared by the generator and the lookup.
std::uint64_t asset_hash(std::uint64_t seed, std::string_view path);

// The table compiled into this program (generated from the built front end).
const AssetTable& embedded_asset_table();

// The file's bytes, decompressed, when `path` is exactly a key.
std::optional<std::vector<std::uint8_t>> asset_get(const AssetTable& table, std::string_view path);

// The script digests followed by the page's own (none for the two pages).
std::vector<std::string> asset_page_digests(const AssetTable& table, std::string_view page_path);

struct ServedAsset {
  std::string key;  // the table key that answered
  std::vector<std::uint8_t> body;
  std::string content_type;
};

// Answers one request of the program's own origin: the URL path (a query is ignored),
// one trailing "/" dropped, percent-decoded; then the path, path.html, path/index.html
// and index.html, the first that exists. None only when index.html itself is missing.
std::optional<ServedAsset> serve_asset(const AssetTable& table, std::string_view url_path);

}  // namespace corvane::context
