// The asset embedder: the shape check of a built front end, the perfect hash, the
// literal writer, and the tool's exit code on a broken dist.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <algorithm>

#include "context/asset_table.h"
#include "context/embed/dist_files.h"
#include "context/embed/dist_shape.h"
#include "context/embed/table_writer.h"
#include "lib/common/path_utf8.h"
#include "lib/common/process_runner.h"
#include "platform/os.h"
#include "support/temp_env.h"
#include "build_paths.h"

namespace corvane::embed {
namespace {
namespace fs = std::filesystem;
using corvane::testing::read_file;
using corvane::testing::TempEnv;
using corvane::testing::write_file;

const fs::path kDist = CORVANE_FIXTURE_DIST;

// Reads the fixture afresh for each caller, so a test may change its copy freely. An ASSERT cannot
// be used in a function that returns a value, hence the EXPECT followed by an empty list when the
// dist cannot be read.
std::vector<DistFile> fixture() {
  auto files = read_dist(kDist);
  EXPECT_TRUE(files.ok()) << (files.ok() ? "" : files.error());
  return files.ok() ? *files : std::vector<DistFile>{};
}

// The pointer leads into the caller's vector, so it dies as soon as an element is erased or added.
// A path that is not there gives nullptr.
DistFile* file(std::vector<DistFile>& files, std::string_view path) {
  for (auto& f : files) {
    if (f.path == path) return &f;
  }
  return nullptr;
}

// Changes the first match only; a caller that wants two changed has to call twice. A missing file
// or text is a test failure, so an edited fixture cannot turn a spoiling step into a silent no-op.
// The ASSERTs leave this helper but not its caller.
void replace(std::vector<DistFile>& files, std::string_view path, const std::string& from, const std::string& to) {
  DistFile* f = file(files, path);
  ASSERT_NE(f, nullptr) << path;
  const auto at = f->bytes.find(from);
  ASSERT_NE(at, std::string::npos) << from << " not in " << path;
  f->bytes.replace(at, from.size(), to);
}

// Removing a path that is not in the list changes nothing and reports nothing, unlike replace().
void remove_file(std::vector<DistFile>& files, std::string_view path) {
  std::erase_if(files, [&](const DistFile& f) { return f.path == path; });
}

// One problem per line, and an empty string when there are none. Comparing with "" therefore
// prints the actual problems when a sound dist is refused.
std::string joined(const std::vector<std::string>& problems) {
  std::string out;
  for (const auto& p : problems) out += p + "\n";
  return out;
}

TEST(DistShape, TheFixtureIsSound) {
  const auto files = fixture();
  EXPECT_EQ(files.size(), 12u);
  EXPECT_EQ(files.front().path, "/admin.html");  // sorted by path
  EXPECT_EQ(joined(check_dist_shape(files)), "");
}

TEST(DistShape, HashedNames) {
  // The hash is the eight characters before the extension, and it may itself hold '-' and '_'. In
  // "markdown-image-CsS-qpW0.js" it is "CsS-qpW0", so splitting at the last hyphen would wrongly
  // leave "qpW0". The refused names have seven characters, nothing before the hyphen, no hyphen at
  // all, a character outside the set, or another extension.
  const std::pair<const char*, bool> cases[] = {
      {"app-CP8LU7cu.js", true},         {"markdown-image-CsS-qpW0.js", true}, {"openai-mark-DOZY1vx-.js", true},
      {"x-ab_cd-EF.js", true},           {"app.js", false},                    {"app-CP8LU7c.js", false},
      {"-CP8LU7cu.js", false},           {"appCP8LU7cu0.js", false},           {"app-CP8LU7c!.js", false},
      {"app-CP8LU7cu.css", false},       {"app-CP8LU7cu.js.map", false},
  };
  for (const auto& [name, good] : cases) EXPECT_EQ(is_hashed_asset_name(name, ".js"), good) << name;
  EXPECT_TRUE(is_hashed_asset_name("app-CmDkuEeY.css", ".css"));
}

// One way to break the sound fixture. `spoil` edits the list in memory, so the files on disk stay
// as they are; `what` also becomes the test's name and must stay unique after the clean-up below.
struct BadDist {
  const char* what;
  std::function<void(std::vector<DistFile>&)> spoil;
  const char* problem;  // a part of the expected problem text
};

class DistShapeFailure : public ::testing::TestWithParam<BadDist> {};

TEST_P(DistShapeFailure, IsReported) {
  auto files = fixture();
  GetParam().spoil(files);
  const std::string problems = joined(check_dist_shape(files));
  // Looks for a part of the text, because one broken thing may bring further problems with it.
  EXPECT_NE(problems.find(GetParam().problem), std::string::npos) << "got:\n" << problems;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DistShapeFailure,
    ::testing::Values(
        BadDist{"no main page", [](auto& f) { remove_file(f, "/index.html"); }, "index.html is missing"},
        BadDist{"no console page", [](auto& f) { remove_file(f, "/admin.html"); }, "admin.html is missing"},
        BadDist{"no root", [](auto& f) { replace(f, "/index.html", "id=\"root\"", "id=\"app\""); },
                "index.html: no element with id=\"root\""},
        BadDist{"no admin root", [](auto& f) { replace(f, "/admin.html", "id=\"admin-root\"", "id=\"root\""); },
                "admin.html: no element with id=\"admin-root\""},
        BadDist{"language", [](auto& f) { replace(f, "/index.html", "lang=\"zh-CN\"", "lang=\"en\""); },
                "lang=\"zh-CN\""},
        BadDist{"main title", [](auto& f) { replace(f, "/index.html", "<title>Corvane", "<title>Corvane Beta"); },
                "index.html: the title is not <title>Corvane</title>"},
        BadDist{"console title", [](auto& f) { replace(f, "/admin.html", "Corvane Inbox", "Inbox"); },
                "admin.html: the title is not <title>Corvane Inbox</title>"},
        BadDist{"no entry script",
                [](auto& f) { replace(f, "/index.html", "type=\"module\"", "type=\"text/javascript\""); },
                "index.html: no entry module script"},
        BadDist{"unhashed entry",
                [](auto& f) {
                  // The page and the chunk are renamed together, so the reference still resolves
                  // and the name without a hash is what is left to complain about.
                  replace(f, "/admin.html", "admin-Xy98_w76.js", "admin.js");
                  file(f, "/assets/admin-Xy98_w76.js")->path = "/assets/admin.js";
                },
                "admin.html: entry module script assets/admin.js has no hashed name"},
        BadDist{"entry outside assets",
                [](auto& f) { replace(f, "/index.html", "./assets/app-Ab12Cd34.js", "./app-Ab12Cd34.js"); },
                "is not directly under assets/"},
        BadDist{"no own style sheet",
                [](auto& f) {
                  // The long search text picks the link to the console's own sheet; a plain
                  // rel="stylesheet" could hit the shared one instead.
                  replace(f, "/admin.html", "rel=\"stylesheet\" crossorigin href=\"./assets/admin", "rel=\"x\" href=\"./assets/admin");
                },
                "admin.html: no style sheet of its own"},
        BadDist{"no style sheet at all",
                [](auto& f) {
                  // Two rounds because replace() changes the first match: after round one the
                  // first link reads "preload", so round two finds the second link.
                  for (int i = 0; i < 2; ++i) replace(f, "/index.html", "rel=\"stylesheet\"", "rel=\"preload\"");
                },
                "index.html: no style sheet"},
        BadDist{"style sheet not built",
                [](auto& f) { remove_file(f, "/assets/app-Kp0Oi9Uy.css"); },
                "assets/app-Kp0Oi9Uy.css is not in the dist"},
        BadDist{"nothing shared",
                [](auto& f) {
                  // Sharing can be seen from the preload links or from the entry scripts' imports,
                  // so both traces have to go before the check may complain.
                  replace(f, "/admin.html", "rel=\"modulepreload\"", "rel=\"prefetch\"");
                  replace(f, "/assets/admin-Xy98_w76.js", "shared-Q1w2E3r4.js", "elsewhere.js");
                },
                "no shared chunk"}),
    [](const auto& info) {
      // GoogleTest accepts letters, digits and underscores in these names, so "no main page"
      // becomes "no_main_page". The cast matters because isalnum is undefined for negative char
      // values.
      std::string name = info.param.what;
      for (char& c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
      }
      return name;
    });

// The counterpart of the "nothing shared" case: the preload links are gone from both pages, but
// the imports inside the entry scripts are untouched and are enough.
TEST(DistShape, AChunkImportedByBothEntriesCountsAsSharedWithoutPreloads) {
  auto files = fixture();
  replace(files, "/index.html", "rel=\"modulepreload\"", "rel=\"prefetch\"");
  replace(files, "/admin.html", "rel=\"modulepreload\"", "rel=\"prefetch\"");
  EXPECT_EQ(joined(check_dist_shape(files)), "");
}

TEST(PerfectHash, GivesEveryPathItsOwnSlot) {
  std::vector<std::string> paths;
  for (int i = 0; i < 200; ++i) paths.push_back("/assets/file-" + std::to_string(i) + ".js");
  auto hash = find_perfect_hash(paths);
  ASSERT_TRUE(hash.ok()) << hash.error();
  std::vector<int> seen(paths.size(), 0);
  for (std::size_t i = 0; i < paths.size(); ++i) {
    // A lookup hashes the path with the found seed, takes it modulo the number of slots and reads
    // the path's index there. The slot table may be larger than the path list, so the divisor is
    // slots.size().
    const auto slot = hash->slots[context::asset_hash(hash->seed, paths[i]) % hash->slots.size()];
    EXPECT_EQ(slot, static_cast<std::int32_t>(i));
  }
  // Equal paths hash alike under every seed, so no seed can part them and the search has to report
  // failure. An empty list is no error.
  EXPECT_FALSE(find_perfect_hash({"/a", "/a"}).ok());
  EXPECT_TRUE(find_perfect_hash({}).ok());
}

// That every byte survives is shown by the fixture table (its PNG holds random bytes).
TEST(TableWriter, LiteralsAreUnambiguousAndChunked) {
  std::string all;
  for (int c = 0; c < 256; ++c) all += static_cast<char>(c);
  // The input holds each byte value once, then a digit, a question mark, a quote and a backslash,
  // the characters that could change meaning next to an escape.
  const std::string lit = string_literal(all + "1?\"\\");
  // Octal escapes are always three digits, so "\0" followed by "1" cannot merge.
  EXPECT_NE(lit.find("\\000"), std::string::npos);
  EXPECT_NE(lit.find("\\\""), std::string::npos);
  // Two question marks in a row could begin a trigraph, so the written source must not hold them.
  EXPECT_EQ(lit.find("??"), std::string::npos);
  // Chunked into short source lines, so the compiler never meets one huge line.
  std::size_t longest = 0, start = 0;
  for (std::size_t nl; (nl = lit.find('\n', start)) != std::string::npos; start = nl + 1) {
    longest = std::max(longest, nl - start);
  }
  // The loop measures lines that end in a newline; the rest after the last newline is measured
  // here.
  EXPECT_LE(std::max(longest, lit.size() - start), 110u);
  // The single quotes belong to the value, as in a hash source of a Content-Security-Policy.
  EXPECT_EQ(script_digest(""), "'sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU='");
}

// The embedder runs on the build machine: a cross build uses the build machine's own, which
// neither Windows nor Wine can start with Windows paths.
constexpr const char* kBuildMachineTool = "the asset embedder is the build machine's program in a Windows build";

// Runs the embedder; its standard error goes to `log`.
int run_tool(const std::vector<std::string>& args, const fs::path& log) {
  const RunResult run = run_command(utf8_path(CORVANE_EMBED_TOOL), args);
  // Without a result there is no exit code. The failure is recorded and -1 returned, a code no
  // test here expects, so the caller's comparison fails too.
  if (!run) {
    ADD_FAILURE() << run.error();
    return -1;
  }
  write_file(log, run->err);
  return static_cast<int>(run->exit_code);
}

TEST(EmbedTool, ABrokenDistFailsTheBuildAndLeavesNoSource) {
  if (platform::is_windows()) GTEST_SKIP() << kBuildMachineTool;
  TempEnv env;
  const fs::path dist = env.root() / "dist";
  // Works on a copy, because the fixture folder is shared by the other tests.
  fs::copy(kDist, dist, fs::copy_options::recursive);
  fs::remove(dist / "admin.html");
  const fs::path out = env.root() / "gen/table.cpp";
  // Stands for the table of an earlier build. If it survived the failed run, a build could go on
  // with outdated assets.
  write_file(out, "stale");

  EXPECT_EQ(run_tool({"--check-shape", "--out", out.string(), dist.string()}, env.root() / "log"), 1);
  EXPECT_NE(read_file(env.root() / "log").find("admin.html is missing"), std::string::npos)
      << read_file(env.root() / "log");
  EXPECT_FALSE(fs::exists(out));

  // Without the check the same folder is embedded as it is.
  EXPECT_EQ(run_tool({"--out", out.string(), dist.string()}, env.root() / "log"), 0);
  EXPECT_NE(read_file(out).find("embedded_asset_table()"), std::string::npos);
  EXPECT_NE(read_file(out).find("\"/index.html\"sv"), std::string::npos);
}

// Two kinds of failure have codes of their own: 1 for a dist that cannot be used, 2 for a wrong
// command line. Here that is --out without a value, and a dist without --out.
TEST(EmbedTool, RefusesAMissingDistAndBadArguments) {
  if (platform::is_windows()) GTEST_SKIP() << kBuildMachineTool;
  TempEnv env;
  const fs::path out = env.root() / "table.cpp";
  EXPECT_EQ(run_tool({"--check-shape", "--out", out.string(), (env.root() / "none").string()}, env.root() / "log"), 1);
  EXPECT_NE(read_file(env.root() / "log").find("not a folder"), std::string::npos);
  EXPECT_EQ(run_tool({"--out"}, env.root() / "log"), 2);
  EXPECT_EQ(run_tool({kDist.string()}, env.root() / "log"), 2);
  EXPECT_FALSE(fs::exists(out));
}

}  // namespace
}  // namespace corvane::embed
