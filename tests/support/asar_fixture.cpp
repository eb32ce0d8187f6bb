#include "support/asar_fixture.h"

#include <fstream>
#include <stdexcept>

#include "lib/common/path_utf8.h"

namespace corvane::testing {
namespace fs = std::filesystem;
using nlohmann::json;

namespace {

std::vector<std::string> split(const std::string& path) {
  std::vector<std::string> parts;
  std::string part;
  for (char c : path) {
    if (c == '/') {
      if (!part.empty()) parts.push_back(part);
      part.clear();
    } else {
      part += c;
    }
  }
  if (!part.empty()) parts.push_back(part);
  return parts;
}

json& folder_at(json& root, const std::vector<std::string>& parts, std::size_t count) {
  json* at = &root;
  for (std::size_t i = 0; i < count; ++i) {
    json& files = (*at)["files"];
    if (!files.is_object()) files = json::object();
    json& next = files[parts[i]];
    if (!next.is_object()) next = json::object();
    at = &next;
  }
  json& files = (*at)["files"];
  if (!files.is_object()) files = json::object();
  return files;
}

void put_le32(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

}  // namespace

json asar_fixture_header(const AsarFixture& fixture) {
  json root = json::object();
  root["files"] = json::object();
  for (const auto& folder : fixture.folders) {
    auto parts = split(folder);
    (void)folder_at(root, parts, parts.size());
  }
  std::uint64_t offset = fixture.data_gap;
  for (const auto& file : fixture.files) {
    auto parts = split(file.path);
    if (parts.empty()) throw std::invalid_argument("empty fixture path");
    json& files = folder_at(root, parts, parts.size() - 1);
    const std::uint64_t size = file.content.size() + file.hole;
    json entry = file.extra;
    entry["offset"] = file.offset ? *file.offset : json(std::to_string(offset));
    entry["size"] = file.size ? *file.size : json(size);
    if (file.unpacked) entry["unpacked"] = true;
    files[parts.back()] = entry;
    offset += size;
  }
  return root;
}

void write_asar(const fs::path& path, const AsarFixture& fixture) {
  std::string text = fixture.header_text ? *fixture.header_text
                                         : (fixture.header ? *fixture.header : asar_fixture_header(fixture)).dump();
  text.append(fixture.json_padding, ' ');
  const std::uint64_t block = 8 + text.size() + fixture.block_padding;
  std::string prefix;
  put_le32(prefix, fixture.size_field);
  put_le32(prefix, fixture.header_block ? *fixture.header_block : static_cast<std::uint32_t>(block));
  put_le32(prefix, static_cast<std::uint32_t>(4 + text.size()));
  put_le32(prefix, fixture.json_length ? *fixture.json_length : static_cast<std::uint32_t>(text.size()));
  std::string head = prefix + text;
  head.append(fixture.block_padding, '\0');

  if (path.has_parent_path()) fs::create_directories(path.parent_path());
  // Writes at offsets past the end leave holes of zeros, as the archive's gaps need.
  std::fstream out(path, std::ios::binary | std::ios::in | std::ios::out | std::ios::trunc);
  if (!out) throw std::runtime_error("cannot create " + path_utf8(path));
  auto write_at = [&](const std::string& bytes, std::uint64_t at) {
    out.seekp(static_cast<std::streamoff>(at));
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path_utf8(path));
  };
  write_at(head, 0);
  const std::uint64_t data_start = 8 + block;
  std::uint64_t at = data_start + fixture.data_gap;
  for (const auto& file : fixture.files) {
    write_at(file.content, at);
    at += file.content.size() + file.hole;
  }
  at += fixture.trailing_hole;
  out.close();
  if (!out) throw std::runtime_error("cannot write " + path_utf8(path));
  std::error_code ec;
  fs::resize_file(path, at, ec);
  if (ec) throw std::runtime_error("cannot size " + path_utf8(path));
}

}  // namespace corvane::testing
