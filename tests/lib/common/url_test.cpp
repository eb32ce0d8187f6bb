#include "lib/common/url.h"

#include <gtest/gtest.h>

namespace corvane {
namespace {

TEST(Url, ParsesParts) {
  auto p = parse_url("HTTPS://API.Example.com:8443/v1/models?x=1#f");
  ASSERT_TRUE(p);
  EXPECT_EQ(p->scheme, "https");
  EXPECT_EQ(p->host, "api.example.com");
  EXPECT_EQ(p->port, "8443");
  EXPECT_EQ(p->path, "/v1/models");
  EXPECT_EQ(p->query, "x=1");

  auto defaulted = parse_url("https://a.example/", {.default_port = true});
  ASSERT_TRUE(defaulted);
  EXPECT_EQ(defaulted->port, "443");
  EXPECT_EQ(parse_url("https://a.example/")->port, "");

  EXPECT_FALSE(parse_url("not a url"));
  EXPECT_FALSE(parse_url("chrome-extension://abc/x"));
  auto any = parse_url("chrome-extension://abc/x", {.any_scheme = true});
  ASSERT_TRUE(any);
  EXPECT_EQ(any->scheme, "chrome-extension");
  EXPECT_EQ(any->host, "abc");
}

TEST(Url, ResolvesReferences) {
  EXPECT_EQ(resolve_url("https://a.example/v1/x", "/login").value_or("?"), "https://a.example/login");
  EXPECT_EQ(resolve_url("https://a.example/v1/x", "y?z=1").value_or("?"), "https://a.example/v1/y?z=1");
  EXPECT_EQ(resolve_url("https://a.example/v1/x", "https://b.example/").value_or("?"), "https://b.example/");
  EXPECT_EQ(resolve_url("https://a.example/", "/a b", true).value_or("?"), "https://a.example/a%20b");
  EXPECT_FALSE(resolve_url("nope", "/x"));
}

TEST(Url, Encoders) {
  struct Case {
    std::string text, component, form;
  };
  const Case cases[] = {
      {"abcXYZ019", "abcXYZ019", "abcXYZ019"},
      {"-._~*", "-._~%2A", "-._%7E*"},
      {"a b&c=d/e?", "a%20b%26c%3Dd%2Fe%3F", "a+b%26c%3Dd%2Fe%3F"},
      {"中", "%E4%B8%AD", "%E4%B8%AD"},
      {std::string("\0\r\n", 3), "%00%0D%0A", "%00%0D%0A"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(percent_encode(c.text), c.component) << c.text;
    EXPECT_EQ(form_urlencode(c.text), c.form) << c.text;
  }
  EXPECT_EQ(form_query({{"callback", "http://127.0.0.1:1/cb"}, {"state", "a b"}}),
            "callback=http%3A%2F%2F127.0.0.1%3A1%2Fcb&state=a+b");
}

TEST(Url, AppendsAQuery) {
  struct Case {
    std::string url, query, want;
  };
  const Case cases[] = {
      {"https://relay.example/authorize", "a=1", "https://relay.example/authorize?a=1"},
      {"https://relay.example/usage?x=2#frag", "a=1", "https://relay.example/usage?x=2&a=1"},
      {"https://relay.example", "a=%2F", "https://relay.example/?a=%2F"},
  };
  for (const auto& c : cases) {
    const UrlBuild built = url_with_query(c.url, c.query);
    ASSERT_TRUE(built.ok) << c.url << ": " << built.error;
    EXPECT_EQ(built.url, c.want);
  }
  const UrlBuild bad = url_with_query("relay", "a=1");
  EXPECT_FALSE(bad.ok);
  EXPECT_FALSE(bad.error.empty());
}

}  // namespace
}  // namespace corvane
