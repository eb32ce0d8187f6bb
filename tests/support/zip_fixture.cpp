#include "support/zip_fixture.h"

#include <zip.h>

#include <cstdlib>
#include <cstring>

#include <gtest/gtest.h>

#include "lib/common/path_utf8.h"
#include "support/temp_env.h"

namespace corvane::testing {

void write_zip(const std::filesystem::path& path, const std::vector<ZipFixtureEntry>& entries) {
  int code = 0;
  std::filesystem::create_directories(path.parent_path());
  zip_t* za = zip_open(path_utf8(path).c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
  ASSERT_NE(za, nullptr) << code;
  constexpr time_t kFixedTime = 1700000000;  // 2023-11-14
  for (const auto& e : entries) {
    zip_int64_t idx = -1;
    if (!e.name.empty() && e.name.back() == '/' && e.content.empty()) {
      idx = zip_dir_add(za, e.name.c_str(), ZIP_FL_ENC_RAW);
    } else {
      // libzip frees the copy it is handed.
      void* copy = std::malloc(e.content.size() + 1);
      std::memcpy(copy, e.content.data(), e.content.size());
      zip_source_t* src = zip_source_buffer(za, copy, e.content.size(), 1);
      ASSERT_NE(src, nullptr);
      idx = zip_file_add(za, e.name.c_str(), src, ZIP_FL_ENC_RAW);
      if (idx < 0) zip_source_free(src);
    }
    ASSERT_GE(idx, 0) << e.name << ": " << zip_strerror(za);
    auto i = static_cast<zip_uint64_t>(idx);
    // A fixed time: two archives of the same entries are the same bytes (and digest) even when
    // they are made on either side of a clock tick.
    zip_file_set_mtime(za, i, kFixedTime, 0);
    if (e.stored) zip_set_file_compression(za, i, ZIP_CM_STORE, 0);
    if (e.unix_mode != 0) {
      zip_file_set_external_attributes(za, i, 0, ZIP_OPSYS_UNIX, static_cast<zip_uint32_t>(e.unix_mode) << 16);
    } else {
      zip_file_set_external_attributes(za, i, 0, ZIP_OPSYS_DOS, 0);
    }
  }
  ASSERT_EQ(zip_close(za), 0) << zip_strerror(za);
}

std::string zip_bytes(const std::vector<ZipFixtureEntry>& entries) {
  const std::filesystem::path folder = fresh_test_folder("corvane-zip-fixture-");
  write_zip(folder / "fixture.zip", entries);
  std::string bytes = read_file(folder / "fixture.zip");
  std::error_code ec;
  std::filesystem::remove_all(folder, ec);
  return bytes;
}

void patch_bytes(std::string& bytes, const std::string& from, const std::string& to) {
  ASSERT_EQ(from.size(), to.size());
  std::size_t found = 0;
  for (std::size_t at = bytes.find(from); at != std::string::npos; at = bytes.find(from, at + 1)) {
    bytes.replace(at, from.size(), to);
    ++found;
  }
  ASSERT_GT(found, 0u) << from;
}

}  // namespace corvane::testing
