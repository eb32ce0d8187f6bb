// install_video_mcp and check_mcp_update against local HTTPS servers in place of the update
// and object-storage hosts: the built-in package without any request, a newer published one,
// the downgrade guard and the move to another folder.
#include "mcp/video_update.h"

#include <chrono>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <tuple>


#include <gtest/gtest.h>

#include "lib/catalogue.h"
#include "lib/dispatch.h"
#include "mcp/mcp_lock.h"
#include "mcp/path_text.h"
#include "mcp/video_install.h"
#include "mcp/video_mcp.h"
#include "platform/os.h"
#include "support/file_mode.h"
#include "support/local_server.h"
#include "support/settings_guard.h"
#include "support/standin.h"
#include "support/temp_env.h"
#include "video_fixture.h"

namespace corvane::mcp {
namespace {
namespace fs = std::filesystem;
using nlohmann::json;
using testing::read_file;
using testing::write_file;

// One local server answers for both hosts, so the path is what tells a manifest request from a
// package request.
constexpr const char* kManifestPath = "/downloads/mcp/video/latest.json";

// The handlers run on the server's threads while the test body changes the answers, so
// manifest_status_, manifest_body_ and package_ are used under mutex_. Until a test sets them, the
// manifest and every package answer 404, as if nothing had been published.
class VideoUpdate : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::use_as_builtin(builtin_);
    settings().tools.drive_roots = {(env_.root() / "none").string() + "/"};
    env_.set("PATH", (env_.root() / "bin").string());
    testing::Standin::place(env_.localappdata() / "Programs/nodejs/node.exe", {{"default", {{"stdout", "v22.3.0\n"}}}});
    server_.server().Get(kManifestPath, [this](const httplib::Request&, httplib::Response& res) {
      // The lock covers both reads, so a reply cannot pair the status of one manifest() call with
      // the body of another.
      std::lock_guard<std::mutex> lock(mutex_);
      res.status = manifest_status_;
      res.set_content(manifest_body_, "application/json");
    });
    // Package paths arrive decoded; every .zip is answered by `package_`.
    server_.server().Get(R"(/.*\.zip)", [this](const httplib::Request& req, httplib::Response& res) {
      std::function<void(const httplib::Request&, httplib::Response&)> answer;
      {
        // The answer is copied under the lock and run after it is released. A package answer may
        // block for a long time, as in ReadsAnswerWhileAnInstallWaitsOnADownload, and holding
        // mutex_ meanwhile would stall manifest requests too.
        std::lock_guard<std::mutex> lock(mutex_);
        answer = package_;
      }
      // Calling an empty std::function throws, so a test that sets no package gets a plain 404.
      if (answer) answer(req, res);
      else res.status = 404;
    });
    server_.route_host(settings().mcp.video_update_host, 443);
    server_.route_host(settings().models.object_storage_host, 443);
  }
  // AbnormalEndBreaksTheLockForWritesOnly leaves the lock refusing writes. Without this reset that
  // state would outlive the fixture and fail later tests in the same process.
  void TearDown() override { reset_mcp_operation_lock_for_tests(); }

  void manifest(int status, std::string body) {
    std::lock_guard<std::mutex> lock(mutex_);
    manifest_status_ = status;
    manifest_body_ = std::move(body);
  }
  void package(std::function<void(const httplib::Request&, httplib::Response&)> answer) {
    std::lock_guard<std::mutex> lock(mutex_);
    package_ = std::move(answer);
  }
  // Publishes `package` as the update.
  void publish(const testing::VideoPackage& published) {
    manifest(200, testing::manifest_text(published.release));
    // The handler captures copies of the archive and path, because it may run after the caller's
    // package is gone.
    const std::string archive = published.archive;
    // Written decoded, to be compared with the decoded request path. The non-ASCII folder means a
    // download whose URL is encoded wrongly ends in 404.
    const std::string path = "/环境/corvane-video-" + published.release.version + ".zip";
    package([archive, path](const httplib::Request& req, httplib::Response& res) {
      if (req.path != path) {
        res.status = 404;
        return;
      }
      res.set_content(archive, "application/zip");
    });
  }
  fs::path root() const { return testing::default_video_root(env_); }
  // Reads the folder directly instead of asking for the status, so a test can look at a folder
  // that is not the current one. An absent and an unreadable installation both give nullopt.
  std::optional<std::string> installed_version(const fs::path& folder) const {
    auto release = read_installed_release(folder);
    return release ? std::optional<std::string>(release->version) : std::nullopt;
  }

  testing::SettingsGuard guard_;
  testing::TempEnv env_;
  testing::VideoPackage builtin_ = testing::video_package("0.3.2");
  std::mutex mutex_;
  int manifest_status_ = 404;
  std::string manifest_body_;
  std::function<void(const httplib::Request&, httplib::Response&)> package_;
  // Declared last and so destroyed first: the handlers use mutex_ and the answers above, which
  // must still exist while the server is being taken down.
  testing::LocalServer server_{true, {"update.corvane.com", "corvane-1250000000.cos.ap-guangzhou.myqcloud.com"}};
};

TEST_F(VideoUpdate, BuiltInPackageInstallsWithoutTheNetwork) {
  // No version and no folder asks for the built-in package in the default root.
  auto status = install_video_mcp_package(std::nullopt, std::nullopt);
  ASSERT_TRUE(status) << status.error();
  EXPECT_EQ((*status)["installed"], true);
  EXPECT_EQ((*status)["installedVersion"], "0.3.2");
  EXPECT_EQ(server_.request_count(), 0);
  // The chosen root is recorded as bare path text in a file of its own, so the whole content is
  // compared, without a line end.
  EXPECT_EQ(read_file(testing::video_root_file(env_)), path_text(root()));

  // The same version again, named: still no request; the folder is only verified.
  ASSERT_TRUE(install_video_mcp_package(std::string("0.3.2"), path_text(root()) + "//"));
  EXPECT_EQ(server_.request_count(), 0);
  EXPECT_EQ(testing::folder_names(root()), (std::vector<std::string>{"0.3.2", "installed.json"}));

  auto check = check_video_mcp_update();
  ASSERT_FALSE(check);
  // Asking for an update does use the network. The manifest answers 404 here, which is reported as
  // an error, not as available being false.
  EXPECT_EQ(check.error(), "独立更新尚未发布，可使用随附版本安装");
}

TEST_F(VideoUpdate, NewerReleaseIsOfferedInstalledAndThenCurrent) {
  const testing::VideoPackage newer = testing::video_package("0.4.0");
  publish(newer);
  auto offer = check_video_mcp_update();
  ASSERT_TRUE(offer) << offer.error();
  // The JSON library keeps object keys sorted, so the dumped text is stable and can be compared
  // whole.
  EXPECT_EQ(offer->dump(), R"({"available":true,"version":"0.4.0"})");

  // This is the case of a page that offers 0.3.9 while the manifest has moved on to 0.4.0. The
  // install reads the manifest again and refuses instead of installing a version the user did not
  // confirm.
  auto stale = install_video_mcp_package(std::string("0.3.9"), std::nullopt);
  ASSERT_FALSE(stale);
  EXPECT_EQ(stale.error(), "发布版本已变化，请重新检查更新");
  EXPECT_EQ(server_.request_count(), 2);  // two manifest reads, no download

  auto status = install_video_mcp_package(std::string("0.4.0"), std::nullopt);
  ASSERT_TRUE(status) << status.error();
  EXPECT_EQ((*status)["installedVersion"], "0.4.0");
  EXPECT_EQ(read_file(root() / "0.4.0/NOTICE.txt"), newer.files.at("NOTICE.txt"));
  EXPECT_EQ(check_video_mcp_update()->dump(), R"({"available":false,"version":"0.4.0"})");

  // The built-in 0.3.2 would be a downgrade, here and in a fresh folder.
  EXPECT_EQ(install_video_mcp_package(std::nullopt, path_text(root())).error(), "已安装更新版本，不会降级");
  // The fresh folder is empty, so the refusal rests on the 0.4.0 installed in the current root.
  // Naming 0.3.2 asks for exactly that version; with no version named, another folder would
  // receive a copy of 0.4.0, as in ChoosingAnotherFolderMovesOrInstalls.
  EXPECT_EQ(install_video_mcp_package(std::string("0.3.2"), path_text(env_.root() / "fresh")).error(),
            "已安装更新版本，不会降级");
  EXPECT_FALSE(fs::exists(env_.root() / "fresh/0.3.2"));
}

TEST_F(VideoUpdate, ManifestAndDownloadFailures) {
  struct Case {
    std::string name;
    int status;
    std::string body;
    std::string error;
  };
  const std::string good = testing::manifest_text(testing::video_package("0.4.0").release);
  // The limit is 65536 bytes, inclusive. Trailing spaces are valid JSON whitespace, so padding
  // changes the size and nothing else: the body of 65536 bytes is accepted and one more byte is
  // refused. A 302 counts as an invalid manifest, while a 503 means the service is unavailable.
  const std::vector<Case> cases = {
      {"server error", 503, "", "MCP 更新服务暂不可用"},
      {"redirect", 302, "moved", "MCP 更新清单无效"},
      {"not a release", 200, "{}", "MCP 更新清单无效"},
      {"too large", 200, good + std::string(65537 - good.size(), ' '), "更新清单过大"},
      {"at the limit", 200, good + std::string(65536 - good.size(), ' '), ""},
  };
  for (const auto& c : cases) {
    manifest(c.status, c.body);
    auto fetched = fetch_video_update_manifest();
    EXPECT_EQ(fetched ? std::string() : fetched.error(), c.error) << c.name;
  }

  // A package answered by a redirect is not followed: its body fails the digest.
  const testing::VideoPackage newer = testing::video_package("0.4.0");
  manifest(200, testing::manifest_text(newer.release));
  package([](const httplib::Request&, httplib::Response& res) {
    res.status = 301;
    res.set_header("Location", "https://elsewhere.test/x.zip");
    res.set_content("moved", "text/plain");
  });
  EXPECT_EQ(install_video_mcp_package(std::string("0.4.0"), std::nullopt).error(), "MCP 安装包 SHA-256 校验失败，未安装");
  // The digest is checked before anything is put in place, so even the root folder does not exist
  // after the failure.
  EXPECT_FALSE(fs::exists(root()));
}

TEST_F(VideoUpdate, UnreachableUpdateHost) {
  // The .invalid top-level domain is reserved and does not resolve, so the connection fails
  // without depending on the network of the machine.
  settings().mcp.video_update_host = "no-such-host.invalid";
  EXPECT_EQ(fetch_video_update_manifest().error(), "无法连接 MCP 更新服务，可使用随附版本");
  EXPECT_EQ(check_video_mcp_update().error(), "无法连接 MCP 更新服务，可使用随附版本");
}

TEST_F(VideoUpdate, ChoosingAnotherFolderMovesOrInstalls) {
  const testing::VideoPackage newer = testing::video_package("0.4.0");
  publish(newer);
  ASSERT_TRUE(install_video_mcp_package(std::string("0.4.0"), std::nullopt));
  // The first install has already made requests, so the move is measured against this count and
  // not against zero.
  const int requests = server_.request_count();

  // 0.4.0 is newer than the built-in: moved (copied and verified), nothing downloaded.
  const fs::path picked = env_.root() / "picked/corvane-video";
  // The blanks around the path must be trimmed: the status and the root file below both show the
  // bare path.
  auto moved = install_video_mcp_package(std::nullopt, "  " + path_text(picked) + "  ");
  ASSERT_TRUE(moved) << moved.error();
  EXPECT_EQ((*moved)["installDirectory"], path_text(picked));
  EXPECT_EQ((*moved)["installedVersion"], "0.4.0");
  EXPECT_EQ(server_.request_count(), requests);
  EXPECT_EQ(read_file(testing::video_root_file(env_)), path_text(picked));
  EXPECT_EQ(installed_version(root()), "0.4.0");  // the old folder stays

  // A target that already holds a newer version is refused.
  const fs::path newest = env_.root() / "newest";
  const testing::VideoPackage v5 = testing::video_package("0.5.0");
  // Puts 0.5.0 into the folder directly, without going through the choice of root, so picked stays
  // the current one.
  ASSERT_TRUE(install_package_zip(newest, v5.release, v5.archive));
  // The current version is 0.4.0, so moving it here would replace 0.5.0 with something older. The
  // refusal must also leave the recorded root unchanged, which the next line checks.
  EXPECT_EQ(install_video_mcp_package(std::nullopt, path_text(newest)).error(), "目标目录已有更新版本，请选择其他目录");
  EXPECT_EQ(read_file(testing::video_root_file(env_)), path_text(picked));
}

TEST_F(VideoUpdate, OlderInstallationGetsTheBuiltInInANewFolder) {
  const testing::VideoPackage old = testing::video_package("0.3.1");
  // With 0.3.1 installed and 0.3.2 built in, choosing a folder installs the built-in package
  // instead of copying the older version along. Compare 0.4.0 in the test above, which is newer
  // than the built-in and is copied.
  ASSERT_TRUE(install_package_zip(root(), old.release, old.archive));
  const fs::path picked = env_.root() / "picked";
  auto status = install_video_mcp_package(std::nullopt, path_text(picked));
  ASSERT_TRUE(status) << status.error();
  EXPECT_EQ(installed_version(picked), "0.3.2");
  EXPECT_EQ(testing::folder_names(picked), (std::vector<std::string>{"0.3.2", "installed.json"}));
  EXPECT_EQ(server_.request_count(), 0);
}

// One changed byte in an installed copy: it counts as not installed, and every way the page
// installs again (the built-in package, the same version named, the move to another folder)
// puts an intact copy in place without copying or deleting the damaged one.
TEST_F(VideoUpdate, DamagedCopyIsReplacedByEveryInstall) {
  const fs::path elsewhere = env_.root() / "elsewhere" / "corvane-video";
  struct Case {
    std::string name;
    std::optional<std::string> expected_version;
    std::optional<std::string> directory;
    // The root expected to hold the intact copy afterwards; it also selects the checks at the end
    // of the loop.
    fs::path installed_in;
  };
  const std::vector<Case> cases = {
      {"the built-in package", std::nullopt, std::nullopt, root()},
      {"its version named", std::string("0.3.2"), path_text(root()), root()},
      {"the move", std::nullopt, path_text(elsewhere), elsewhere},
  };
  for (const auto& c : cases) {
    // Each round starts from nothing. A .damaged- folder left by the first round would make four
    // names in the second instead of three, and a root file left behind could point at the folder
    // of an earlier round.
    fs::remove_all(root());
    fs::remove_all(elsewhere.parent_path());
    fs::remove(testing::video_root_file(env_));
    ASSERT_TRUE(install_video_mcp_package(std::nullopt, std::nullopt)) << c.name;
    testing::change_one_byte(root() / "0.3.2/NOTICE.txt");
    // Taken after the damage, to prove later that the damaged copy was kept byte for byte and not
    // repaired in place.
    const auto damaged = testing::tree_bytes(root() / "0.3.2");

    auto before = video_mcp_status();
    ASSERT_TRUE(before) << c.name << ": " << before.error();
    EXPECT_EQ((*before)["installed"], false) << c.name;
    EXPECT_EQ((*before)["installedVersion"], nullptr) << c.name;
    // Saving settings verifies the files as well, so a damaged copy cannot be configured for use.
    // The error tells the user to reinstall, which is what the loop does next.
    EXPECT_EQ(save_video_mcp_settings({"https://relay.test/v1", "m", std::string("k"), "720p"}, "missing").error(),
              "MCP 文件校验失败，请重新安装组件")
        << c.name;

    auto status = install_video_mcp_package(c.expected_version, c.directory);
    ASSERT_TRUE(status) << c.name << ": " << status.error();
    EXPECT_EQ((*status)["installed"], true) << c.name;
    EXPECT_EQ((*status)["installedVersion"], "0.3.2") << c.name;
    EXPECT_EQ((*status)["installDirectory"], path_text(c.installed_in)) << c.name;
    EXPECT_TRUE(verify_component_files(c.installed_in / "0.3.2", builtin_.release)) << c.name;
    EXPECT_EQ(read_file(testing::video_root_file(env_)), path_text(c.installed_in)) << c.name;
    // Holds for the move as well: with no intact copy to carry over, the new folder is filled from
    // the built-in package.
    EXPECT_EQ(server_.request_count(), 0) << c.name;

    auto names = testing::folder_names(root());
    if (c.installed_in == root()) {
      // Moved aside in the same root, as it was.
      ASSERT_EQ(names.size(), 3u) << c.name;
      // The names are .damaged- with a suffix, 0.3.2 and installed.json. A dot sorts before
      // digits, so the folder set aside comes first. The size is asserted beforehand because
      // indexing an empty vector is undefined.
      ASSERT_TRUE(names[0].starts_with(".damaged-")) << c.name;
      EXPECT_EQ(testing::tree_bytes(root() / names[0]), damaged) << c.name;
    } else {
      // Installed afresh in the new root; the old root is left exactly as it was.
      EXPECT_EQ(testing::folder_names(elsewhere), (std::vector<std::string>{"0.3.2", "installed.json"})) << c.name;
      EXPECT_EQ(names, (std::vector<std::string>{"0.3.2", "installed.json"})) << c.name;
      EXPECT_EQ(testing::tree_bytes(root() / "0.3.2"), damaged) << c.name;
    }
  }
}

// A damaged newer copy no longer keeps the built-in package out, and an update then replaces it.
TEST_F(VideoUpdate, DamagedNewerCopyDoesNotBlockTheBuiltIn) {
  const testing::VideoPackage newer = testing::video_package("0.4.0");
  publish(newer);
  ASSERT_TRUE(install_video_mcp_package(std::string("0.4.0"), std::nullopt));
  testing::change_one_byte(root() / "0.4.0/dist/index.js");
  // The status and the update check agree: no intact copy, so the release is offered again.
  auto damaged = video_mcp_status();
  ASSERT_TRUE(damaged) << damaged.error();
  EXPECT_EQ((*damaged)["installed"], false);
  auto offer = check_video_mcp_update();
  ASSERT_TRUE(offer) << offer.error();
  EXPECT_EQ(offer->dump(), R"({"available":true,"version":"0.4.0"})");
  // 0.3.2 is older than the damaged 0.4.0 and would be refused as a downgrade if that copy were
  // intact, as in NewerReleaseIsOfferedInstalledAndThenCurrent. The guard therefore has to compare
  // with verified installations, not with folder names.
  auto status = install_video_mcp_package(std::nullopt, path_text(root()));
  ASSERT_TRUE(status) << status.error();
  EXPECT_EQ((*status)["installedVersion"], "0.3.2");
  status = install_video_mcp_package(std::string("0.4.0"), std::nullopt);
  ASSERT_TRUE(status) << status.error();
  EXPECT_EQ((*status)["installedVersion"], "0.4.0");
  EXPECT_TRUE(verify_component_files(root() / "0.4.0", newer.release));
  const auto names = testing::folder_names(root());
  // The four are the copy set aside, 0.3.2, 0.4.0 and installed.json: installing 0.4.0 again does
  // not remove the built-in version.
  ASSERT_EQ(names.size(), 4u);
  EXPECT_TRUE(names[0].starts_with(".damaged-"));
}

// A chosen folder that another account can change is refused before anything is written.
TEST_F(VideoUpdate, FolderOthersCanChangeIsRefusedBeforeAnyWrite) {
  if (!testing::opens_to_others()) GTEST_SKIP() << testing::kCannotOpenToOthers;
  CORVANE_SKIP_WITHOUT_OWNERS();
  // A working installation comes first, so there is a recorded root that the refusals could
  // wrongly overwrite.
  ASSERT_TRUE(install_video_mcp_package(std::nullopt, std::nullopt));
  const std::string root_file = read_file(testing::video_root_file(env_));
  // Two separate ways to be open to others: mode 0777 lets any account write, while 0755 looks
  // closed but belongs to another account, which can change it at will.
  for (const auto& [name, foreign, mode] : std::vector<std::tuple<std::string, bool, unsigned>>{
           {"world-writable", false, 0777}, {"another account's", true, 0755}}) {
    const fs::path open = env_.root() / name;
    fs::create_directories(open);
    ASSERT_TRUE(testing::set_mode(open, mode));
    // The mode is set before the owner changes, since afterwards an ordinary account may no longer
    // change it.
    if (foreign) {
      ASSERT_TRUE(testing::give_to_another_account(open));
    }
    // The second path does not exist yet, so its own permissions cannot be looked at: the check
    // has to consider the folder it would be created in.
    for (const fs::path& chosen : {open, open / "corvane-video"}) {
      auto refused = install_video_mcp_package(std::nullopt, path_text(chosen));
      ASSERT_FALSE(refused) << chosen;
      EXPECT_EQ(refused.error(), "所选目录可被其他用户修改，请选择只有当前用户可写的目录") << chosen;
    }
    // An empty listing shows that not even the corvane-video subfolder was created before the
    // refusal.
    EXPECT_EQ(testing::folder_names(open), std::vector<std::string>{}) << name;
    EXPECT_EQ(read_file(testing::video_root_file(env_)), root_file) << name;
  }
}

TEST_F(VideoUpdate, ReadsAnswerWhileAnInstallWaitsOnADownload) {
  const testing::VideoPackage newer = testing::video_package("0.4.0");
  std::promise<void> asked;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  manifest(200, testing::manifest_text(newer.release));
  package([&](const httplib::Request&, httplib::Response& res) {
    // A promise can be set once, so this answer serves a single download; a second request would
    // throw here.
    asked.set_value();
    // The wait is bounded so that a failed assertion below cannot hang the test: leaving the body
    // waits for the install future, which in turn waits for this answer.
    released.wait_for(std::chrono::seconds(60));
    res.set_content(newer.archive, "application/zip");
  });
  // launch::async forces a separate thread. Under the default policy the call could be deferred
  // until get(), and the download would not start.
  auto install = std::async(std::launch::async, [] { return install_video_mcp_package(std::string("0.4.0"), std::nullopt); });
  // From here on the install is known to be inside its download, so the reads below really overlap
  // with it.
  ASSERT_EQ(asked.get_future().wait_for(std::chrono::seconds(60)), std::future_status::ready);
  EXPECT_TRUE(video_mcp_status());
  EXPECT_TRUE(check_video_mcp_update());
  // A save waits for the lock meanwhile.
  auto save = std::async(std::launch::async, [] {
    return save_video_mcp_settings({"https://relay.test/v1", "m", std::string("k"), "720p"}, "missing");
  });
  // A timeout is the expected result. A slow machine only makes it more likely, so the short wait
  // does not cause false failures.
  EXPECT_EQ(save.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
  // The download must be let go before either get(), because the install waits for it and the save
  // waits for the install.
  release.set_value();
  ASSERT_TRUE(install.get());
  EXPECT_TRUE(save.get());
}

TEST_F(VideoUpdate, AbnormalEndBreaksTheLockForWritesOnly) {
  // The hook receives the name of the work, and its exception stands for an install that ends
  // abnormally while holding the lock.
  settings().mcp.inside_lock = [](std::string_view work) {
    if (work == "install_video_mcp") throw std::runtime_error("fault");
  };
  const auto run = [](const std::string& name, const json& args) { return testing::invoke_command(name, args); };
  const platform::Reply failed = run("install_video_mcp", json::object());
  EXPECT_FALSE(failed.ok);
  // The exception does not escape the command: the caller gets an ordinary failed reply with a
  // general message, without the text "fault".
  EXPECT_EQ(failed.body, "MCP 安装任务失败");
  // With the hook gone, the refusals below come from the state of the lock and not from another
  // thrown fault.
  settings().mcp.inside_lock = nullptr;
  // The arguments are complete for each command, so the refusal is about the lock.
  // remove_image_mcp is in the list because image and video writes share it.
  for (const auto& [name, args] : std::vector<std::pair<std::string, json>>{
           {"install_video_mcp", json::object()},
           {"remove_video_mcp", {{"revision", "missing"}}},
           {"save_video_mcp",
            {{"settings", {{"baseUrl", "https://r.test/v1"}, {"model", "m"}, {"resolution", "720p"}}}, {"revision", "missing"}}},
           {"remove_image_mcp", {{"revision", "missing"}}}}) {
    const platform::Reply refused = run(name, args);
    EXPECT_FALSE(refused.ok) << name;
    EXPECT_EQ(refused.body, "MCP 正在处理") << name;
  }
  // Reading the status has to keep working in this state, otherwise the page could show nothing
  // after one failed install.
  const platform::Reply status = run("mcp_status", json::object());
  EXPECT_TRUE(status.ok) << status.body;
}

}  // namespace
}  // namespace corvane::mcp
