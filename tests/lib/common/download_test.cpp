#include "lib/common/download.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "fixture.h"
#include "lib/common/text.h"
#include "support/file_mode.h"
#include "support/local_server.h"

namespace corvane::testing {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string kBody = "package bytes\n";
std::string ascii_upper_for_test(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

const std::string kEmptyDigest = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

class DownloadTest : public CommonTest {
 protected:
  std::string digest_of(const std::string& text) {
    const fs::path p = env_.root() / "digest-input";
    write_file(p, text);
    return sha256_file(p).value();
  }
  std::shared_ptr<HttpClient> client() { return HttpClient::create(shared_client_options()).value(); }
};

TEST_F(DownloadTest, Sha256OfFiles) {
  write_file(env_.root() / "empty", "");
  EXPECT_EQ(sha256_file(env_.root() / "empty").value(), kEmptyDigest);
  EXPECT_EQ(digest_of("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(sha256_file(env_.root() / "missing").error(), file_not_found_text());
}

TEST_F(DownloadTest, CachePathAndTemporaryName) {
  EXPECT_EQ(download_cache_path("node.zip"), env_.localappdata() / "Corvane/downloads/node.zip");
  env_.set("LOCALAPPDATA", std::nullopt);
  EXPECT_EQ(download_cache_path("node.zip"), fs::path("Corvane/downloads/node.zip"));
  EXPECT_EQ(download_temp_path("/c/package-1.0.zip"), fs::path("/c/package-1.0.download"));
  EXPECT_EQ(download_temp_path("/c/skills"), fs::path("/c/skills.download"));
}

TEST_F(DownloadTest, CachedFileWithUpperCaseDigestIsReusedWithoutARequest) {
  LocalServer server;
  server.get("/p.zip", 200, kBody);
  server.start();
  const fs::path target = download_cache_path("p.zip");
  write_file(target, kBody);
  auto r = download_verified(*client(), server.url("/p.zip"), target, ascii_upper_for_test(digest_of(kBody)));
  ASSERT_TRUE(r) << r.error();
  EXPECT_TRUE(r->reused);
  EXPECT_EQ(r->path, target);
  EXPECT_EQ(server.request_count(), 0);
}

TEST_F(DownloadTest, FreshDownloadGoesThroughTheTemporarySibling) {
  LocalServer server;
  const fs::path target = env_.root() / "cache/sub/package-1.0.zip";
  std::atomic<bool> temp_seen{false};
  server.server().Get("/pkg", [&](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("application/zip", [&](size_t offset, httplib::DataSink& sink) {
      if (offset == 0) {
        sink.write(kBody.data(), 5);
      } else {
        // The client has the first piece by now (or soon): it is in the temporary sibling.
        for (int i = 0; i < 200 && !fs::exists(target.parent_path() / "package-1.0.download"); ++i) {
          std::this_thread::sleep_for(10ms);
        }
        temp_seen = fs::exists(target.parent_path() / "package-1.0.download") && !fs::exists(target);
        sink.write(kBody.data() + 5, kBody.size() - 5);
        sink.done();
      }
      return true;
    });
  });
  server.start();
  auto r = download_verified(*client(), server.url("/pkg"), target, digest_of(kBody));
  ASSERT_TRUE(r) << r.error();
  EXPECT_FALSE(r->reused);
  EXPECT_TRUE(temp_seen.load());
  EXPECT_EQ(read_file(target), kBody);
  EXPECT_FALSE(fs::exists(target.parent_path() / "package-1.0.download"));
}

TEST_F(DownloadTest, StaleTargetIsDeletedBeforeTheRequest) {
  LocalServer server;
  server.get("/p.zip", 500, "oops");
  server.start();
  const fs::path target = env_.root() / "cache/p.zip";
  write_file(target, "old version");
  auto r = download_verified(*client(), server.url("/p.zip"), target, digest_of(kBody));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "下载失败：HTTP 500 Internal Server Error · " + server.url("/p.zip"));
  EXPECT_FALSE(fs::exists(target));
}

// An outdated copy that is read-only (a package the user locked, an attribute an archive kept)
// is replaced as unlink and rename replace a 0444 file here; Windows' DeleteFileW and
// MoveFileExW refuse a read-only file.
TEST_F(DownloadTest, ReadOnlyOutdatedCopyIsReplaced) {
  LocalServer server;
  server.get("/p.zip", 200, kBody);
  server.start();
  const fs::path target = env_.root() / "cache/p.zip";
  write_file(target, "old version");
  ASSERT_TRUE(set_mode(target, 0444));
  auto r = download_verified(*client(), server.url("/p.zip"), target, digest_of(kBody));
  ASSERT_TRUE(r) << r.error();
  EXPECT_FALSE(r->reused);
  EXPECT_EQ(read_file(target), kBody);
}

TEST_F(DownloadTest, NotFoundCreatesNoTemporaryFile) {
  LocalServer server;
  server.start();
  const fs::path target = env_.root() / "cache/p.zip";
  const std::string url = server.url("/missing.zip");
  auto r = download_verified(*client(), url, target, digest_of(kBody));
  EXPECT_EQ(r.error(), "下载失败：HTTP 404 Not Found · " + url);
  EXPECT_FALSE(fs::exists(download_temp_path(target)));
}

TEST_F(DownloadTest, WrongDigestRemovesTheTemporaryFile) {
  LocalServer server;
  server.get("/p.zip", 200, "tampered");
  server.start();
  const fs::path target = env_.root() / "cache/p.zip";
  const std::string expected = ascii_upper_for_test(digest_of(kBody));
  auto r = download_verified(*client(), server.url("/p.zip"), target, expected);
  EXPECT_EQ(r.error(), "安装包校验失败：期望 " + expected + "，实际 " + digest_of("tampered"));
  EXPECT_FALSE(fs::exists(target));
  EXPECT_FALSE(fs::exists(download_temp_path(target)));
}

TEST_F(DownloadTest, LeftoverTemporaryFileIsReplaced) {
  LocalServer server;
  server.get("/p.zip", 200, kBody);
  server.start();
  const fs::path target = env_.root() / "cache/p.zip";
  write_file(download_temp_path(target), "half of an earlier attempt, longer than the body");
  ASSERT_TRUE(download_verified(*client(), server.url("/p.zip"), target, digest_of(kBody)));
  EXPECT_EQ(read_file(target), kBody);
}

TEST_F(DownloadTest, ClientAndFileSystemErrorsPassThrough) {
  const fs::path target = env_.root() / "cache/p.zip";
  auto bad = download_verified(*client(), "not a url", target, kEmptyDigest);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), "地址无效");

  write_file(env_.root() / "blocker", "file");
  LocalServer server;
  server.get("/p.zip", 200, kBody);
  server.start();
  auto blocked = download_verified(*client(), server.url("/p.zip"), env_.root() / "blocker/p.zip", digest_of(kBody));
  ASSERT_FALSE(blocked);
  EXPECT_NE(blocked.error().find("(os error "), std::string::npos) << blocked.error();
  EXPECT_EQ(server.request_count(), 0);
}

TEST_F(DownloadTest, DownloadsOfOneTargetRunOneAfterAnother) {
  LocalServer server;
  const std::string body(256 * 1024, 'z');
  std::atomic<int> active{0}, overlap{0};
  server.server().Get("/big", [&](const httplib::Request&, httplib::Response& res) {
    if (++active > 1) ++overlap;
    std::this_thread::sleep_for(200ms);
    res.set_content(body, "application/octet-stream");
    --active;
  });
  server.start();
  const std::string digest = digest_of(body);
  // Two names that share the temporary name p.download, and the same name twice.
  const fs::path a = env_.root() / "cache/p.zip";
  const fs::path b = env_.root() / "cache/p.msi";
  std::vector<std::thread> threads;
  std::atomic<int> ok{0}, reused{0};
  for (const fs::path& target : {a, a, b}) {
    threads.emplace_back([&, target] {
      auto r = download_verified(*client(), server.url("/big"), target, digest);
      if (r) ++ok;
      if (r && r->reused) ++reused;
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(ok.load(), 3);
  EXPECT_EQ(overlap.load(), 0);
  EXPECT_EQ(reused.load(), 1);  // the second call for `a` found the verified file
  EXPECT_EQ(server.request_count(), 2);
}

TEST_F(DownloadTest, HttpsReleaseHostThroughConnectTo) {
  LocalServer server(true, {"cos.corvane.test"});
  server.get("/环境/skills.zip", 200, kBody);  // the server sees the decoded path
  server.route_host("cos.corvane.test", 443);
  auto r = download_verified(*client(), "https://cos.corvane.test/%E7%8E%AF%E5%A2%83/skills.zip",
                             download_cache_path("skills.zip"), digest_of(kBody));
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(read_file(download_cache_path("skills.zip")), kBody);
}

}  // namespace
}  // namespace corvane::testing
