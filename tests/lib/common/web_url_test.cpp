#include "lib/common/web_url.h"

#include <gtest/gtest.h>

namespace corvane {
namespace {

TEST(WebUrl, ParsesAndSerialises) {
  struct Case {
    const char* in;
    const char* out;  // null: refused
  } cases[] = {
      {"https://Relay.Example/api/", "https://relay.example/api/"},
      {"https://relay.example", "https://relay.example/"},
      {"HTTP://127.0.0.1:80/x", "http://127.0.0.1/x"},
      {"http://localhost:8080/a/../b/./c", "http://localhost:8080/b/c"},
      {"https://u:p@h.example:8443/p?q=1#f", "https://u:p@h.example:8443/p?q=1#f"},
      {"http://[::1]:9/", "http://[::1]:9/"},
      {"https://h.example/a b", "https://h.example/a%20b"},
      {"mailto:x@y", "mailto:x@y"},
      {"relay.example/api", nullptr},
      {"https://", nullptr},
      {"https://h.example:99999", nullptr},
      {"http://[::1", nullptr},
      {"https://a b.example", nullptr},
  };
  for (const auto& c : cases) {
    auto url = parse_web_url(c.in);
    if (c.out == nullptr) {
      EXPECT_FALSE(url) << c.in;
    } else {
      ASSERT_TRUE(url) << c.in << ": " << url.error();
      EXPECT_EQ(url->serialize(), c.out) << c.in;
    }
  }
}

TEST(WebUrl, PartsOfAReleaseAddress) {
  auto u = parse_web_url("  HTTPS://User:Pw@Example.COM:443/a/./b/../c%41 d\\e?q=1#f ");
  ASSERT_TRUE(u) << u.error();
  EXPECT_EQ(u->scheme, "https");
  EXPECT_EQ(u->username, "User");
  EXPECT_EQ(u->password, "Pw");
  EXPECT_EQ(u->host, "example.com");
  EXPECT_FALSE(u->port);
  EXPECT_EQ(u->path, "/a/c%41%20d/e");
  EXPECT_EQ(u->query, "q=1");
  EXPECT_EQ(u->fragment, "f");
}

TEST(WebUrl, QueryEncodingKeepsLineBreaksAndSpacesOut) {
  EXPECT_EQ(encode_query("a=1&b=%41"), "a=1&b=%41");
  EXPECT_EQ(encode_query("x=\r\n \"#<>'\x7f\xc3\xa9"), "x=%0D%0A%20%22%23%3C%3E%27%7F%C3%A9");
}

}  // namespace
}  // namespace corvane
