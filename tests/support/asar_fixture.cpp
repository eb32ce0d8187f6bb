#include "support/asar_fixture.h"

#include <fcntl.h>
#include <unistd.h>

#include <stdexcept>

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
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) throw std::runtime_error("cannot create " + path.string());
  auto write_at = [&](const std::string& bytes, std::uint64_t at) {
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::pwrite(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(at + done));
      if (n <= 0) throw std::runtime_error("cannot write " + path.string());
      done += static_cast<std::size_t>(n);
    }
  };
  write_at(head, 0);
  const std::uint64_t data_start = 8 + block;
  std::uint64_t at = data_start + fixture.data_gap;
  for (const auto& file : fixture.files) {
    write_at(file.content, at);
    at += file.content.size() + file.hole;
  }
  at += fixture.trailing_hole;
  if (::ftruncate(fd, static_cast<off_t>(at)) != 0) throw std::runtime_error("cannot size " + path.string());
  ::close(fd);
}

}  // namespace corvane::testing
