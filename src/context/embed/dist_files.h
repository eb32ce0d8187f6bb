#pragma once
// The files of a built front end as the embedder sees them: URL path and bytes.
#include <filesystem>
#include <string>
#include <vector>

#include "lib/common/result.h"

namespace corvane::embed {

struct DistFile {
  std::string path;   // URL path with its leading "/", forward slashes
  std::string bytes;  // the file's content
};

// Every regular file under `dist`, sorted by path (byte order).
Result<std::vector<DistFile>> read_dist(const std::filesystem::path& dist);

// The file of exactly that URL path, or null.
const DistFile* find_file(const std::vector<DistFile>& files, std::string_view path);

}  // namespace corvane::embed
