#pragma once
// Turns the files of a built front end into the C++ source of the embedded asset table.
#include <cstdint>
#include <string>
#include <vector>

#include "context/embed/dist_files.h"
#include "lib/common/result.h"

namespace corvane::embed {

constexpr int kBrotliQuality = 11;

struct PerfectHash {
  std::uint64_t seed = 0;
  std::vector<std::int32_t> slots;  // slot -> index into the paths, or -1
};

// A seed and a table size under which every path has a slot of its own.
Result<PerfectHash> find_perfect_hash(const std::vector<std::string>& paths);

Result<std::string> brotli_compress(const std::string& bytes);

// "'sha256-" + Base64 of the SHA-256 of `bytes` + "'".
std::string script_digest(const std::string& bytes);

// The source text defining corvane::context::embedded_asset_table().
Result<std::string> write_table_source(const std::vector<DistFile>& files);

// A C++ string literal of `bytes`, split into lines of moderate length.
std::string string_literal(const std::string& bytes);

}  // namespace corvane::embed
