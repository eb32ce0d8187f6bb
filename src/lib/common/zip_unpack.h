#pragma once
// Unpacking a ZIP archive into a folder with the program's name rules (zip_names.h): only
// plain files and folders are created; links, devices and unsafe names are skipped without a
// message; an owner-execute bit in an entry's Unix mode is kept on the file. A failed read
// (a CRC mismatch included) or file step ends the unpacking with its text; what was written
// so far stays.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <optional>
#include <string>

#include "lib/common/result.h"
#include "lib/common/zip_names.h"
#include "lib/common/zip_reader.h"

namespace corvane {

struct UnpackRules {
  ParentSteps parents = ParentSteps::ResolveInside;
  // Where a safe entry goes under the destination; none skips it. Unset: its own path.
  std::function<std::optional<EntryPath>(const EntryPath&)> place;
  // A further test on the entry as stored (its raw name), before `place`; false skips it.
  std::function<bool(const ZipEntry&)> accept;
  // Bounds on the entries seen (skipped ones included) and the bytes written; passing one
  // fails with `limit_text`.
  std::size_t max_entries = std::numeric_limits<std::size_t>::max();
  std::uint64_t max_bytes = std::numeric_limits<std::uint64_t>::max();
  std::string limit_text;
};

// `destination` must exist.
Status unpack_zip(const ZipReader& archive, const std::filesystem::path& destination, const UnpackRules& rules = {});

}  // namespace corvane
