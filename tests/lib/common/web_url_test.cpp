#include "lib/common/web_url.h"

#include <gtest/gtest.h>

#include "platform/idn.h"

namespace corvane {
namespace {

struct Case {
  const char* in;
  const char* out;  // null: refused
};

template <std::size_t N>
void expect_serialisations(const Case (&cases)[N]) {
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

TEST(WebUrl, ParsesAndSerialises) {
  const Case cases[] = {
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
  expect_serialisations(cases);
}

// Expected forms as browsers' URL parsers (the URL Standard) give them.
TEST(WebUrl, FollowsTheUrlRulesForHostsPathsQueriesAndFragments) {
  const Case cases[] = {
      // Hosts to ASCII through UTS #46: Punycode, ideographic and full-width dots and letters.
      {"https://例子.测试/路径", "https://xn--fsqu00a.xn--0zwm56d/%E8%B7%AF%E5%BE%84"},
      {"https://例子。测试/", "https://xn--fsqu00a.xn--0zwm56d/"},
      {"https://%E4%BE%8B.test/", "https://xn--fsq.test/"},
      {"https://ＥＸＡＭＰＬＥ.com/", "https://example.com/"},
      {"https://München.DE/", "https://xn--mnchen-3ya.de/"},
      {"https://XN--FSQU00A.xn--0zwm56d/", "https://xn--fsqu00a.xn--0zwm56d/"},
      {"https://例子.test:8443/?q=值#段", "https://xn--fsqu00a.test:8443/?q=%E5%80%BC#%E6%AE%B5"},
      // ASCII labels keep their leniency; broken Punycode and bytes that are no UTF-8 do not.
      {"https://my_host.example/", "https://my_host.example/"},
      {"https://ab--cd.例子/", "https://ab--cd.xn--fsqu00a/"},
      {"https://%FF.example/", nullptr},
      {"https://例 子.test/", nullptr},
      // '\' separates a special URL's path (and ends its host); not in other schemes.
      {"https://example.com/\\path\\x", "https://example.com//path/x"},
      {"https:\\\\example.com\\a\\..\\b", "https://example.com/b"},
      {"x://h/a\\b", "x://h/a\\b"},
      // The percent-encode sets of path, query (special and not), fragment and user name.
      {"https://a/p<>\"`{}^|' #f", "https://a/p%3C%3E%22%60%7B%7D^|'%20#f"},
      {"https://a/?q<>\"`{}^|' x#f", "https://a/?q%3C%3E%22`{}^|%27%20x#f"},
      {"https://a/#f<>\"`{}^|' x#", "https://a/#f%3C%3E%22%60{}^|'%20x#"},
      {"x://a/p<>\"`{} ?q'#f", "x://a/p%3C%3E%22%60%7B%7D%20?q'#f"},
      {"https://u'^:p@a/", "https://u'%5E:p@a/"},
      {"https://a/%7B%zz", "https://a/%7B%zz"},
  };
  expect_serialisations(cases);
}

// Non-transitional UTS #46: "ß" is kept (not "ss"). The system's conversion decides on
// Windows, and Wine's is transitional.
TEST(WebUrl, HostsKeepSharpS) {
  if (platform::idn_label_to_ascii("faß") != "xn--fa-hia") {
    GTEST_SKIP() << "this system's IDN conversion is transitional (Wine's IdnToAscii maps ß to ss)";
  }
  const Case cases[] = {
      {"https://faß.de/", "https://xn--fa-hia.de/"},
      {"https://xn--fa-hia.de/", "https://xn--fa-hia.de/"},
  };
  expect_serialisations(cases);
}

// Broken Punycode in an ASCII label is refused, as a browser refuses it.
TEST(WebUrl, BrokenPunycodeIsRefused) {
  const Case cases[] = {
      {"https://xn--zz.example/", nullptr},
      {"https://xn--fsqu00a.example/", "https://xn--fsqu00a.example/"},
  };
  expect_serialisations(cases);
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
