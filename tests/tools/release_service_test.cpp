// The release list, the release lookup and the package download against a local service.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "lib/common/download.h"
#include "support/release_service_support.h"
#include "support/headless_app.h"
#include "support/temp_env.h"
#include "tools/release_lookup.h"
#include "tools/self_update.h"
#include "tools/software_releases.h"

namespace corvane::tools {
namespace {
using corvane::testing::TempEnv;
using nlohmann::json;
using test::release_entry;
using test::ReleaseServer;

// Expected when a wanted version is not in the list, and also when the list itself answers 404.
constexpr const char* kGone = "发布版本已变更或已下架，请重新检查更新";

// Members are built in this order and destroyed in reverse, so the temporary environment outlives
// the service.
class Releases : public ::testing::Test {
 protected:
  TempEnv env_;
  ReleaseServer service_;
};

// Four entries go in and two come out: codex and claude-desktop-code are left out, while node and
// corvane keep their order.
TEST_F(Releases, CommandAnswersTheValidatedList) {
  service_.list_releases({release_entry("node", "22.12.0", "node.zip"), release_entry("codex", "1.0.0", "x"),
                          release_entry("claude-desktop-code", "2.1.3", "y"),
                          release_entry("corvane", "1.0.19", "Corvane.exe")});
  corvane::testing::HeadlessApp app;
  const auto reply = app.call("get_software_releases");
  ASSERT_TRUE(reply.ok) << reply.body;
  const auto out = nlohmann::ordered_json::parse(reply.body);
  EXPECT_EQ(out["ok"], true);
  ASSERT_EQ(out["releases"].size(), 2u);
  EXPECT_EQ(out["releases"][0]["id"], "node");
  EXPECT_EQ(out["releases"][0]["label"], "");
  // Pins the number of fields in an answered entry, so a field added or lost fails here even if
  // the named ones are right.
  EXPECT_EQ(out["releases"][0].size(), 10u);
  EXPECT_EQ(out["releases"][1]["id"], "corvane");

  const auto reqs = service_.requests();
  // Starting the app and running the command together cost a single request.
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].get_param_value("variants"), "1");
  EXPECT_EQ(reqs[0].get_param_value("corvaneVersion"), "1.0.18");
  EXPECT_EQ(reqs[0].get_header_value("Cache-Control"), "no-cache");
}

TEST_F(Releases, FailureTextsOfTheList) {
  const std::string small = R"({"ok":true,"releases":[]})";
  struct Case {
    int status;
    std::string body;
    std::string prefix;  // expected error text, or its start; "" = success
  };
  // The two padded rows sit on either side of the size limit: 262144 bytes pass, 262145 are
  // refused. Trailing spaces keep the JSON valid, so length alone decides. In the last row "ok" is
  // the string "true" instead of a boolean, which does not count as success.
  const std::vector<Case> cases = {
      {404, "", "服务端暂未开通软件更新模块"},
      {500, "oops", "更新服务返回错误："},
      {403, "", "更新服务返回错误："},
      {200, small + std::string(262144 - small.size(), ' '), ""},
      {200, small + std::string(262145 - small.size(), ' '), "软件清单过大"},
      {200, "<html>", "更新服务返回了无效清单"},
      {200, R"({"ok":"true"})", "更新服务未返回有效结果"},
  };
  for (const auto& c : cases) {
    service_.list(c.status, c.body);
    auto listed = list_software_releases();
    if (c.prefix.empty()) {
      // The streamed error() is evaluated only if the check fails, which is when there is an error
      // to read.
      EXPECT_TRUE(listed) << c.status << ": " << listed.error();
    } else {
      ASSERT_FALSE(listed) << c.status;
      EXPECT_TRUE(listed.error().starts_with(c.prefix)) << c.status << ": " << listed.error();
    }
  }
  // An error status is named with the host alone: no path, no query.
  for (const int status : {500, 503, 403}) {
    service_.list(status, "");
    EXPECT_EQ(list_software_releases().error(),
              "更新服务返回错误：服务器返回 HTTP " + std::to_string(status) + "（update.corvane.test）");
  }
}

TEST_F(Releases, UnreachableServiceIsAConnectionFailure) {
  // The setting carries a port, but the expected texts name the host without it.
  settings().tools.update_host = "127.0.0.1:1";
  auto listed = list_software_releases();
  ASSERT_FALSE(listed);
  EXPECT_EQ(listed.error(), "更新服务连接失败：无法连接服务器（127.0.0.1）");
  EXPECT_EQ(fetch_component_release("2.1.3").error(), "组件更新服务连接失败：无法连接服务器（127.0.0.1）");
  // Without a wanted version the lookup falls back quietly.
  auto found = find_software_release("node", std::nullopt);
  ASSERT_TRUE(found);
  // The result is a success around an empty optional: with no wanted version, a dead service looks
  // the same as an id that is not listed. Naming a version turns the same failure into an error.
  EXPECT_FALSE(found.value());
  EXPECT_TRUE(find_software_release("node", "1.0.0").error().starts_with("更新服务连接失败："));
}

// A company proxy that refuses the CONNECT tunnel (or drops it before the service answered)
// is a failed connection for every user of the release service: the connection prefix where
// the texts have one, the proxy's status in the text, never an "HTTP <status>" sentence.
TEST_F(Releases, RefusedProxyTunnelIsAConnectionFailure) {
  service_.list_releases({release_entry("node", "22.12.0", "node.zip")});
  service_.file("node.zip", 200, "bytes");
  // The release is read straight from an entry, with no request, so the download can be tried
  // below although the list cannot be fetched.
  auto rel = read_software_release(release_entry("node", "22.12.0", "node.zip"));
  ASSERT_TRUE(rel);
  // 200 is the row for the dropped tunnel; the other three are refusals whose status has to show
  // up in the text.
  for (const int status : {403, 407, 502, 200}) {
    SCOPED_TRACE(status);
    // A new proxy for each status, so the request count checked at the end of the pass starts from
    // zero.
    corvane::testing::LocalProxy proxy;
    proxy.refuse_tunnels(status);
    env_.proxy_https_through(proxy.url());
    // The proxy's refusal and the service's host; a dropped tunnel gives its own reason.
    const std::string refused = status == 200 ? std::string() : "代理拒绝连接：" + http_status_text(status);
    // A refusal is compared in full: prefix, the proxy's status text, then the host in brackets.
    // For a dropped tunnel the reason in the middle is left open, and just the start and the end
    // are checked.
    auto expect_connection_failure = [&](const std::string& text, const std::string& prefix, const std::string& host) {
      if (!refused.empty()) {
        EXPECT_EQ(text, prefix + refused + "（" + host + "）");
      } else {
        EXPECT_EQ(text.rfind(prefix, 0), 0u) << text;
        EXPECT_TRUE(text.ends_with("（" + host + "）")) << text;
      }
      // The service never answered, so a text that reports a status from it, even a zero one,
      // would be wrong.
      EXPECT_EQ(text.find("HTTP 0"), std::string::npos) << text;
      EXPECT_EQ(text.find("服务器返回"), std::string::npos) << text;
    };
    expect_connection_failure(list_software_releases().error(), "更新服务连接失败：", test::kUpdateHost);
    expect_connection_failure(check_self_update("1.0.18").error(), "更新服务连接失败：", test::kUpdateHost);
    expect_connection_failure(find_software_release("node", "22.12.0").error(), "更新服务连接失败：", test::kUpdateHost);
    expect_connection_failure(fetch_component_release("2.1.3").error(), "组件更新服务连接失败：", test::kUpdateHost);

    // The download has no prefix of its own, so for the dropped tunnel the start check passes
    // trivially and the storage host at the end is what counts.
    expect_connection_failure(download_release_package(*rel).error(), "", test::kStorageHost);
    // Five calls ran in this pass; the lower bound leaves room for a call that connects more than
    // once.
    EXPECT_GE(proxy.requests(), 5);
  }
  EXPECT_EQ(service_.requests_to("/node.zip"), 0u);
  // Nothing may reach the service by a direct connection once the proxy has refused.
  EXPECT_EQ(service_.requests().size(), 0u);
}

TEST_F(Releases, LookupRules) {
  auto node = [](const std::string& v, const std::string& notes) {
    auto e = release_entry("node", v, "node-" + v + ".zip");
    e["notes"] = notes;
    return e;
  };
  auto desktop = [](const std::string& v) { return release_entry("claude-desktop", v, "Claude-" + v + ".msix"); };
  service_.list_releases({desktop("1.9.0"), desktop("1.10.0"), desktop("1.2.0"), node("22.1.0", "first")});

  // Folds the three outcomes into one string: "error: " and the text, "none" for a success without
  // a release, or the version and its notes. The notes show which entry was picked.
  auto pick = [](const std::string& id, std::optional<std::string> wanted) -> std::string {
    auto r = find_software_release(id, wanted);
    if (!r) return "error: " + r.error();
    if (!r.value()) return "none";
    return r.value()->version + " " + r.value()->notes;
  };
  // Versions compare by number, part by part: 10 is above 9, so 1.10.0 beats 1.9.0, which would
  // win as plain text. The position in the list does not decide either, as 1.2.0 comes last among
  // the three.
  EXPECT_EQ(pick("claude-desktop", std::nullopt), "1.10.0 claude-desktop 1.10.0");
  EXPECT_EQ(pick("claude-desktop", "1.9.0"), "1.9.0 claude-desktop 1.9.0");
  // A wanted version has to match as written: "1.2" does not find 1.2.0.
  EXPECT_EQ(pick("claude-desktop", "1.2"), std::string("error: ") + kGone);
  // An empty string is still a wanted version, unlike nullopt, so it is an error and does not
  // select the newest.
  EXPECT_EQ(pick("claude-desktop", ""), std::string("error: ") + kGone);
  EXPECT_EQ(pick("node", std::nullopt), "22.1.0 first");
  EXPECT_EQ(pick("codex", std::nullopt), "none");
  EXPECT_EQ(pick("claude", std::nullopt), "none");
  EXPECT_EQ(pick("git", std::nullopt), "none");

  service_.list_releases({desktop("1.2.3"), release_entry("claude-desktop", "1.2.3.0", "Claude-b.msix")});
  EXPECT_EQ(pick("claude-desktop", std::nullopt), "1.2.3.0 claude-desktop 1.2.3.0");  // equal: the later one

  // A 404 for the list counts as an empty list here: no release without a wanted version, and the
  // "gone" text with one. A failed connection keeps its own text instead.
  service_.list(404, "");
  EXPECT_EQ(pick("node", std::nullopt), "none");
  EXPECT_EQ(pick("node", "22.1.0"), std::string("error: ") + kGone);
}

TEST_F(Releases, ComponentLookup) {
  const std::string hex40(40, 'c');
  // The download address is replaced because the one release_entry builds is refused for this id,
  // as the last row of the table below shows.
  auto component = [&](const std::string& v) {
    json e = release_entry("claude-desktop-code", v, "");
    e["downloadUrl"] = "https://downloads.claude.ai/claude-code-releases/" + v + "/win32-x64/claude.exe.zst";
    return e;
  };
  std::string answer_body;
  int answer_status = 200;
  std::string seen_version;
  std::size_t seen_params = 0;
  // The handler reads these locals by reference, so later steps change the answer by assigning to
  // them without registering it again. They have to be declared before it and stay alive while
  // requests can arrive.
  service_.http().Get("/corvane-api/software-releases/claude-desktop-code",
                      [&](const httplib::Request& req, httplib::Response& res) {
                        seen_version = req.get_param_value("version");
                        seen_params = req.params.size();
                        res.status = answer_status;
                        res.set_content(answer_body, "application/json");
                      });
  answer_body = json{{"ok", true}, {"release", component("2.1.3")}}.dump();
  auto found = fetch_component_release("2.1.3");
  ASSERT_TRUE(found) << found.error();
  EXPECT_EQ(found->version, "2.1.3");

  // The version goes into the query encoded: it cannot add parameters of its own.
  EXPECT_FALSE(fetch_component_release("2.1.3&variants=0 x"));
  EXPECT_EQ(seen_version, "2.1.3&variants=0 x");
  // Sent raw, the "&" would have split the value and made variants=0 a second parameter.
  EXPECT_EQ(seen_params, 1u);

  struct Case {
    int status;
    std::string body;
    std::string expected;
  };
  // In the first row the service offers 2.1.4 although 2.1.3 was asked for, so a well-formed
  // answer is still refused. The second pairs status 500 with 300000 bytes and expects the size
  // text: size is judged before status. The last has the right version but a package of the wrong
  // format.
  const std::vector<Case> cases = {
      {200, json{{"ok", true}, {"release", component("2.1.4")}}.dump(),
       "后台组件与 Desktop 要求的 Code 2.1.3 不匹配，未下载或替换。"},
      {500, std::string(300000, 'x'), "组件清单过大"},
      {404, "{}",
       "后台尚未发布 Desktop 所需的 Code 2.1.3 组件，或更新服务不可用（HTTP 404 Not Found）。请在后台软件更新中配置对应版本的 COS 地址。"},
      {200, "nope", "组件更新服务返回了无效清单"},
      {200, R"({"ok":false})", "组件更新服务未返回有效结果"},
      {200, R"({"ok":true})", "组件清单格式无效"},
      {200, json{{"ok", true}, {"release", release_entry("claude-desktop-code", "2.1.3", "a.zip")}}.dump(),
       "软件包必须使用受支持的 HTTPS 发布源及对应的安装包格式"},
  };
  for (const auto& c : cases) {
    answer_status = c.status;
    answer_body = c.body;
    auto r = fetch_component_release("2.1.3");
    ASSERT_FALSE(r) << c.expected;
    EXPECT_EQ(r.error(), c.expected);
  }
}

TEST_F(Releases, PackageDownloadUsesTheCache) {
  const std::string body = "node package bytes";
  const auto tmp = env_.root() / "probe";
  corvane::testing::write_file(tmp, body);
  std::string sha = sha256_file(tmp).value();
  // An upper-case digest has to be accepted too. The cast to unsigned char is needed because
  // toupper is undefined for negative values.
  for (auto& ch : sha) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  service_.file("node-v22.zip", 200, body);
  auto rel = read_software_release(release_entry("node", "22.12.0", "node-v22.zip", sha));
  ASSERT_TRUE(rel);

  auto first = download_release_package(*rel);
  ASSERT_TRUE(first) << first.error();
  // The cached file is named after the id, the digest and the extension, not after the name in the
  // address (node-v22.zip).
  EXPECT_EQ(first.value(), env_.localappdata() / "Corvane/downloads" / ("node-" + sha + ".zip"));
  EXPECT_EQ(corvane::testing::read_file(first.value()), body);
  EXPECT_EQ(service_.requests_to("/node-v22.zip"), 1u);
  auto again = download_release_package(*rel);
  ASSERT_TRUE(again);
  EXPECT_EQ(service_.requests_to("/node-v22.zip"), 1u);  // reused, no request

  // A copy of the release with a digest the served bytes cannot match; rel itself stays as it was.
  auto other = *rel;
  other.sha256 = std::string(64, 'b');
  EXPECT_TRUE(download_release_package(other).error().starts_with("安装包校验失败：期望 ")) ;
  other.download_url = "https://example.com/node.zip";
  // The digest is still wrong at this point, yet the address is what gets reported: it is checked
  // before any bytes are.
  EXPECT_EQ(download_release_package(other).error(), "软件包必须使用受支持的 HTTPS 发布源及对应的安装包格式");
}

TEST(ReleaseChecks, UpToDateAndVerify) {
  auto rel = read_software_release(release_entry("node", "22.11.0", "n.zip")).value();
  struct Case {
    ToolStatus status;
    bool up_to_date;
  };
  // The release is 22.11.0. A leading "v" is ignored, and an equal or newer version is enough.
  // 22.10.9 is older because 10 < 11 settles it before the last part is looked at. A status
  // without a readable number, or a tool that is not installed, never counts as up to date.
  const Case cases[] = {
      {{"node", true, "v22.12.0", "/n"}, true},
      {{"node", true, "v22.11.0", "/n"}, true},
      {{"node", true, "v22.10.9", "/n"}, false},
      {{"node", true, "已安装", "/n"}, false},
      {{"node", false, "", ""}, false},
  };
  for (const auto& c : cases) {
    auto r = up_to_date_result(rel, c.status);
    EXPECT_EQ(r.has_value(), c.up_to_date) << c.status.version;
    if (r) {
      EXPECT_TRUE(r->ok);
      EXPECT_EQ(r->message, "当前已安装 " + c.status.version + "，无需更新。");
      ASSERT_TRUE(r->detected);
      EXPECT_EQ(r->detected->version, c.status.version);
    }
  }

  // The installer reported success, but the detected 22.10.0 is below 22.11.0, so the check has to
  // turn the result into a failure.
  OperationResult done = operation_success("ok");
  done.detected = ToolStatus{"node", true, "v22.10.0", "/n"};
  done.stdout_text = "out";
  auto failed = verify_release_installed(done, rel);
  EXPECT_FALSE(failed.ok);
  EXPECT_EQ(failed.message,
            "安装程序已结束，但尚未检测到目标版本 22.11.0（当前：v22.10.0）。请关闭软件后重试，或检查是否存在另一份旧安装。");
  // The failure keeps the installer's output, so the user can still see what it printed.
  EXPECT_EQ(failed.stdout_text, "out");
  // Without any detection the result fails as well, and the current version in the text stays
  // empty.
  OperationResult none = operation_success("ok");
  EXPECT_EQ(verify_release_installed(none, rel).message,
            "安装程序已结束，但尚未检测到目标版本 22.11.0（当前：）。请关闭软件后重试，或检查是否存在另一份旧安装。");
  // The same result passes once the detected version reaches the release, here written without the
  // "v".
  done.detected->version = "22.11.0";
  EXPECT_TRUE(verify_release_installed(done, rel).ok);
  // With no listed release there is no target version to compare, so a success passes unchanged
  // even without a detection.
  EXPECT_TRUE(verify_release_installed(none, std::nullopt).ok);
}

}  // namespace
}  // namespace corvane::tools
