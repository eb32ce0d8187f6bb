// The embedded asset table, on the fixture table generated from fixture_dist/ at build time.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "context/asset_table.h"
#include "build_paths.h"

namespace corvane::context {
namespace {
namespace fs = std::filesystem;

// The tests compare the built-in table with the files in this folder as they are at run time, so a
// file edited without regenerating the table makes them fail.
const fs::path kDist = CORVANE_FIXTURE_DIST;

// Binary mode keeps Windows from translating line ends. A file that can't be opened gives an empty
// string, not an error.
std::string file_bytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream buf;
  buf << in.rdbuf();
  return buf.str();
}

std::string as_text(const std::vector<std::uint8_t>& v) { return std::string(v.begin(), v.end()); }

// Builds the expected text separately from the table. The 32 digest bytes become 44 Base64
// characters, and EVP_EncodeBlock adds a terminating zero that its return value leaves out, so 45
// of the 64 bytes are used.
std::string expected_digest(const std::string& bytes) {
  unsigned char d[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), d);
  unsigned char b64[64];
  const int n = EVP_EncodeBlock(b64, d, SHA256_DIGEST_LENGTH);
  return "'sha256-" + std::string(reinterpret_cast<char*>(b64), static_cast<std::size_t>(n)) + "'";
}

const AssetTable& table() { return embedded_asset_table(); }

TEST(AssetTable, EveryFileOfTheDistComesBackByteForByte) {
  std::size_t count = 0;
  for (const auto& e : fs::recursive_directory_iterator(kDist)) {
    if (!e.is_regular_file()) continue;
    ++count;
    // generic_string gives forward slashes on Windows too, as the table's keys have them.
    const std::string key = "/" + fs::relative(e.path(), kDist).generic_string();
    auto got = asset_get(table(), key);
    ASSERT_TRUE(got.has_value()) << key;
    EXPECT_EQ(as_text(*got), file_bytes(e.path())) << key;
  }
  // The loop shows that each file is in the table; the equal counts show that the table holds
  // nothing more.
  EXPECT_EQ(table().entry_count, count);
}

TEST(AssetTable, PngIsStoredCompressedAndServedIdentical) {
  const std::string png = file_bytes(kDist / "assets/mark-Zq9_x-1B.png");
  // Guards against a missing file, which file_bytes would return as empty.
  ASSERT_GT(png.size(), 1000u);
  auto served = serve_asset(table(), "/assets/mark-Zq9_x-1B.png");
  ASSERT_TRUE(served.has_value());
  EXPECT_EQ(served->key, "/assets/mark-Zq9_x-1B.png");
  EXPECT_EQ(served->content_type, "image/png");
  EXPECT_EQ(as_text(served->body), png);

  // Stored as a Brotli stream, not as the file itself.
  for (std::size_t i = 0; i < table().entry_count; ++i) {
    const AssetEntry& e = table().entries[i];
    if (e.path != "/assets/mark-Zq9_x-1B.png") continue;
    // file_size is the length before compression, while stored_size counts the bytes kept in the
    // table.
    EXPECT_EQ(e.file_size, png.size());
    EXPECT_NE(std::string(reinterpret_cast<const char*>(e.stored), e.stored_size), png);
  }
}

TEST(AssetTable, EveryEntryHasItsOwnSlotAndTheTableIsInSlotOrder) {
  const AssetTable& t = table();
  // Also protects the modulo in the second loop from dividing by zero.
  ASSERT_GT(t.slot_count, 0u);
  std::size_t used = 0;
  std::int32_t last = -1;
  for (std::size_t s = 0; s < t.slot_count; ++s) {
    if (t.slots[s] < 0) continue;
    ++used;
    // A negative slot is free; the others hold entry indexes that must rise strictly, so no entry
    // appears twice. Slots -1, 0, -1, 1 pass, while 1, 0 fail. Starting from -1 lets index 0 pass.
    EXPECT_GT(t.slots[s], last) << "entries are not in slot order";
    last = t.slots[s];
  }
  EXPECT_EQ(used, t.entry_count);
  for (std::size_t i = 0; i < t.entry_count; ++i) {
    const std::string_view path = t.entries[i].path;
    // Each path must hash to the slot that holds its own index, so a lookup needs to look at one
    // slot only and then compare the path.
    EXPECT_EQ(t.slots[asset_hash(t.seed, path) % t.slot_count], static_cast<std::int32_t>(i)) << path;
  }
}

// asset_get tries no other candidates: "/" and "/INDEX.HTML" miss here, although serve_asset
// answers both with the main page.
TEST(AssetTable, GetNeedsTheExactKey) {
  EXPECT_TRUE(asset_get(table(), "/index.html").has_value());
  for (const char* miss : {"/INDEX.HTML", "/Index.html", "index.html", "/index.html/", "/index.htm", "", "/"}) {
    EXPECT_FALSE(asset_get(table(), miss).has_value()) << miss;
  }
}

struct ServeCase {
  const char* request;
  const char* key;
};

class ServeAsset : public ::testing::TestWithParam<ServeCase> {};

TEST_P(ServeAsset, AnswersTheFirstCandidateThatExists) {
  const ServeCase c = GetParam();
  auto served = serve_asset(table(), c.request);
  ASSERT_TRUE(served.has_value()) << c.request;
  // The key shows which candidate answered, and so tells a direct hit from the fallback to the
  // main page.
  EXPECT_EQ(served->key, c.key) << c.request;
  // The leading slash has to go, because joining a rooted path to kDist would drop the folder.
  EXPECT_EQ(as_text(served->body), file_bytes(kDist / std::string(c.key).substr(1))) << c.request;
}

// Cases are named by index since requests contain characters that test names can't have; inserting
// one renumbers those after it. In the last group "..” is not resolved, or that request would
// reach /admin.html, and the invalid escape %zz gets the main page instead of an error.
INSTANTIATE_TEST_SUITE_P(
    Lookup, ServeAsset,
    ::testing::Values(
        // The origin itself and the empty path show the main page.
        ServeCase{"/", "/index.html"}, ServeCase{"", "/index.html"},
        ServeCase{"/index.html", "/index.html"},
        // The query (and a fragment) play no part.
        ServeCase{"/index.html?balance-alert=1", "/index.html"}, ServeCase{"/?balance-alert=1", "/index.html"},
        ServeCase{"/admin.html#inbox", "/admin.html"},
        // The ".html" and "/index.html" candidates, with one trailing slash dropped.
        ServeCase{"/admin", "/admin.html"}, ServeCase{"/admin/", "/admin.html"},
        ServeCase{"/guide", "/guide/index.html"}, ServeCase{"/guide/", "/guide/index.html"},
        // Percent-decoding, and either slash separating components.
        ServeCase{"/assets/with%20space/note.txt", "/assets/with space/note.txt"},
        ServeCase{"/%61dmin.html", "/admin.html"}, ServeCase{"/assets\\app-Ab12Cd34.js", "/assets/app-Ab12Cd34.js"},
        ServeCase{"//admin.html", "/admin.html"},
        // Case-sensitive: a key in other letters misses and the final fallback answers.
        ServeCase{"/INDEX.HTML", "/index.html"}, ServeCase{"/Admin.html", "/index.html"},
        // Whatever names no file shows the main page.
        ServeCase{"/no/such/page", "/index.html"}, ServeCase{"/assets/app-Ab12Cd34.js/", "/assets/app-Ab12Cd34.js"},
        ServeCase{"/assets/../admin.html", "/index.html"}, ServeCase{"/%zz", "/index.html"}),
    [](const auto& info) { return "case_" + std::to_string(info.index); });

TEST(AssetTable, ContentTypeFollowsTheFileKind) {
  const std::pair<const char*, const char*> cases[] = {
      {"/index.html", "text/html"},
      {"/assets/app-Ab12Cd34.js", "text/javascript"},
      {"/assets/app-Kp0Oi9Uy.css", "text/css"},
      {"/assets/mark-Zq9_x-1B.png", "image/png"},
  };
  for (const auto& [path, type] : cases) {
    auto served = serve_asset(table(), path);
    ASSERT_TRUE(served.has_value()) << path;
    // The comparison is exact, so a type with a charset parameter added would fail.
    EXPECT_EQ(served->content_type, type) << path;
  }
}

TEST(AssetTable, AnEmptyFileRoundTrips) {
  auto got = asset_get(table(), "/assets/empty-Aa00Bb11.txt");
  // An empty file is a value with no bytes, which callers must be able to tell from a missing key,
  // where there is no value.
  ASSERT_TRUE(got.has_value());
  EXPECT_TRUE(got->empty());
}

TEST(AssetTable, WithoutIndexNothingIsServed) {
  // No entries and no slots: lookups have to return before any modulo by slot_count, and the final
  // fallback to /index.html finds nothing either.
  const AssetTable empty{};
  EXPECT_FALSE(serve_asset(empty, "/").has_value());
  EXPECT_FALSE(serve_asset(empty, "/admin.html").has_value());
  EXPECT_FALSE(asset_get(empty, "/index.html").has_value());
}

TEST(AssetTable, ScriptDigestsAreThe53CharacterHashSourcesInPathOrder) {
  const char* scripts[] = {"assets/admin-Xy98_w76.js", "assets/app-Ab12Cd34.js", "assets/shared-Q1w2E3r4.js"};
  // Stops the test before the loop could index past the digests.
  ASSERT_EQ(table().digest_count, 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    const std::string digest(table().script_digests[i]);
    EXPECT_EQ(digest.size(), 53u);
    // The length adds up as 8 for this prefix, 44 for the Base64 and 1 for the closing quote. 32
    // bytes leave one "=" of padding, at index 51.
    EXPECT_EQ(digest.substr(0, 8), "'sha256-");
    EXPECT_EQ(digest.substr(51), "='");
    // The digest covers the script's original bytes, not the stored compressed ones.
    EXPECT_EQ(digest, expected_digest(file_bytes(kDist / scripts[i]))) << scripts[i];
  }
  const auto page = asset_page_digests(table(), "/index.html");
  ASSERT_EQ(page.size(), 3u);
  EXPECT_EQ(page[0], std::string(table().script_digests[0]));
  // Both pages get the same list of all three scripts, so a script added for one page changes the
  // digests of the other too.
  EXPECT_EQ(asset_page_digests(table(), "/admin.html"), page);
}

}  // namespace
}  // namespace corvane::context
