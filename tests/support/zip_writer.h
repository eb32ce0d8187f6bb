#pragma once
// A raw ZIP writer for hostile test archives: every field the reader looks at can be set by
// hand (stored names with '\', repeated names, folder entries, wrong CRCs, link attributes).
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace corvane::testing {

struct RawZipEntry {
  std::string name;
  std::string data;
  bool deflate = true;
  std::optional<std::uint32_t> crc;  // none: the right CRC-32
  std::uint32_t external_attributes = 0100644u << 16;
  std::uint16_t made_by = 0x0314;  // Unix, 2.0
};

std::string write_raw_zip(const std::vector<RawZipEntry>& entries);

}  // namespace corvane::testing
