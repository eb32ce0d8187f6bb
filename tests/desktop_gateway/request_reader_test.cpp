/*
 * Drives read_gateway_request over socket pairs, with a writer thread on one end and the reader on
 * the other. The cases cover well-formed requests, the exact refusal texts, the size limits on
 * both sides of their edge, the three time limits, and a long run of damaged input. Most go
 * through read_from, which joins its writer and closes both sockets before it hands back the
 * result, so a failing check leaves no thread behind.
 */
#include <random>
#include <thread>

#include <gtest/gtest.h>

#include "desktop_gateway/gateway_io.h"
#include "platform/socket.h"

namespace corvane::gateway {
namespace {
using platform::Socket;

// The result is dropped on purpose of the loop that calls this: it goes on until its stop flag is
// set, whatever a single send does.
void send_bytes(Socket s, const char* data, std::size_t size) {
  std::size_t sent = 0;
  (void)platform::send_some(s, data, size, false, sent);
}

// Feeds bytes into one end of a socket pair (then closes it, or keeps it open) and reads
// the request from the other end.
Result<GatewayRequest> read_from(const std::string& bytes, ReadLimits limits = {}, bool close_after = true,
                                 std::size_t piece = 0) {
  Socket ours, theirs;
  EXPECT_FALSE(platform::socket_pair(ours, theirs));
  // The writer needs its own thread: a body of 64 MiB does not fit the socket's buffers, so
  // sending it first would wait for a reader that has not started.
  std::thread writer([&] {
    // With empty bytes the step is 0, but the loop then has no round to run, so it cannot spin.
    std::size_t step = piece == 0 ? bytes.size() : piece;
    for (std::size_t off = 0; off < bytes.size(); off += step) {
      const std::size_t size = std::min(step, bytes.size() - off);
      std::size_t sent = 0;
      if (platform::send_some(theirs, bytes.data() + off, size, false, sent)) break;
    }
    // Shutting the write side gives the reader an end of stream. Without it the reader has to stop
    // by a limit or a time-out, which the tests passing false rely on.
    if (close_after) platform::shutdown_socket(theirs, platform::ShutdownHow::Write);
  });
  Connection conn{ours};
  auto result = read_gateway_request(conn, limits);
  writer.join();
  platform::close_socket(ours);
  platform::close_socket(theirs);
  return result;
}

std::string head_of_size(std::size_t total) {
  // "GET / HTTP/1.1\r\nX: " + padding + "\r\n\r\n"
  std::string start = "GET / HTTP/1.1\r\nX: ";
  std::string end = "\r\n\r\n";
  // The fixed parts take 19 + 4 = 23 bytes, so 65536 gets 65513 letters of padding. A total below
  // 23 would wrap around, as the sizes are unsigned.
  return start + std::string(total - start.size() - end.size(), 'a') + end;
}

TEST(RequestReader, ReadsMethodTargetHeadersAndBody) {
  // One request holds several tolerances: a plus sign before the length, blanks around a header
  // name and its value, and names stored in lower case. EXTRA lies past the five declared bytes
  // and must stay out of the body.
  auto r = read_from("POST /claude-desktop/v1/messages?x=1 HTTP/1.1\r\nContent-Length: +5\r\n X-Api-Key :  tok \r\n\r\nhelloEXTRA");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->method, "POST");
  EXPECT_EQ(r->target, "/claude-desktop/v1/messages?x=1");
  ASSERT_EQ(r->headers.size(), 2u);
  EXPECT_EQ(r->headers[0], (std::pair<std::string, std::string>{"content-length", "+5"}));
  EXPECT_EQ(*r->header("x-api-key"), "tok");
  EXPECT_EQ(r->body, "hello");
}

TEST(RequestReader, HeadWrittenOneByteAtATime) {
  std::string request = "POST /a HTTP/1.0\r\nContent-Length: 12\r\n\r\n{\"model\":1}\n";
  // Pieces of one byte split the blank line that ends the head over several sends, so the reader
  // has to find it across reads.
  auto r = read_from(request, {}, true, 1);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->body, "{\"model\":1}\n");
}

TEST(RequestReader, HeadSizeLimit) {
  // The limit counts the closing blank line too: 65536 bytes pass and one more is refused.
  auto exact = read_from(head_of_size(65536));
  ASSERT_TRUE(exact) << exact.error();
  auto over = read_from(head_of_size(65537));
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error(), "请求头过大");
  // There is no end of head and the peer stays open, so only the size limit can give this error.
  auto endless = read_from(std::string(70000, 'a'), {}, false);
  ASSERT_FALSE(endless);
  EXPECT_EQ(endless.error(), "请求头过大");
}

// Every row pins one refusal. The repeated length differs in case, so names are compared without
// it. 18446744073709551616 is 2^64, one more than 64 bits hold. 67108865 is 64 MiB plus one and is
// refused on the declared length alone, since no body follows.
TEST(RequestReader, RefusesWithExactTexts) {
  struct Case {
    std::string bytes;
    const char* error;
  } cases[] = {
      {"", "请求头不完整"},
      {"GE", "请求头不完整"},
      {"GET / HTTP/1.1\r\nHost: x\r\n", "请求头不完整"},
      {"GET / HTTP/1.1\r\nX: \xff\r\n\r\n", "请求头编码无效"},
      {"GET / HTTP/2\r\n\r\n", "请求行无效"},
      {"GET / x HTTP/1.1\r\n\r\n", "请求行无效"},
      {"GET /\r\n\r\n", "请求行无效"},
      {"GET / HTTP/1.1\r\nNoColon\r\n\r\n", "请求头无效"},
      {"GET / HTTP/1.1\r\nContent-Length: 1\r\ncontent-length: 1\r\n\r\nx", "请求头重复"},
      {"POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n", "请使用 Content-Length 发送 JSON 请求"},
      {"POST / HTTP/1.1\r\nContent-Length: -1\r\n\r\n", "Content-Length 无效"},
      {"POST / HTTP/1.1\r\nContent-Length: ++1\r\n\r\n", "Content-Length 无效"},
      {"POST / HTTP/1.1\r\nContent-Length: 1 2\r\n\r\n", "Content-Length 无效"},
      {"POST / HTTP/1.1\r\nContent-Length: 18446744073709551616\r\n\r\n", "Content-Length 无效"},
      {"POST / HTTP/1.1\r\nContent-Length: 67108865\r\n\r\n", "请求体过大"},
      {"POST / HTTP/1.1\r\n\r\n", "缺少 Content-Length"},
      {"POST / HTTP/1.1\r\nContent-Length: 10\r\n\r\nshort", "请求体不完整"},
  };
  for (const auto& c : cases) {
    auto r = read_from(c.bytes);
    ASSERT_FALSE(r) << c.bytes;
    EXPECT_EQ(r.error(), c.error) << c.bytes;
  }
}

TEST(RequestReader, AcceptedEdgeForms) {
  struct Case {
    std::string bytes;
    std::string body;
  } cases[] = {
      {"GET /x HTTP/1.0\r\n\r\n", ""},
      {"post /x HTTP/1.1\r\n\r\n", ""},  // only "POST" needs a length
      {"POST /x HTTP/1.1\r\nContent-Length: 0\r\n\r\n", ""},
      {"POST /x HTTP/1.1\r\nContent-Length: 67108864\r\n\r\n" + std::string(67108864, 'b'), std::string(67108864, 'b')},
  };
  for (const auto& c : cases) {
    auto r = read_from(c.bytes);
    ASSERT_TRUE(r) << c.bytes.substr(0, 60) << ": " << r.error();
    EXPECT_EQ(r->body.size(), c.body.size());
    // Compared as a plain truth value, so that a mismatch does not print two texts of 64 MiB.
    EXPECT_TRUE(r->body == c.body);
  }
}

TEST(RequestReader, SilentPeerTimesOut) {
  ReadLimits limits;
  limits.read_timeout = std::chrono::milliseconds(100);
  // Nothing is sent and the peer stays open, so the wait can end only by time.
  auto r = read_from("", limits, false);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), timeout_text());
}

TEST(RequestReader, TrickledHeadMeetsTheTotalDeadline) {
  // A byte every 40 ms never trips the per-read time-out, but the head's deadline ends it.
  ReadLimits limits;
  limits.read_timeout = std::chrono::milliseconds(1000);
  limits.head_deadline = std::chrono::milliseconds(300);
  Socket ours, theirs;
  ASSERT_FALSE(platform::socket_pair(ours, theirs));
  std::atomic<bool> stop{false};
  std::thread writer([&] {
    while (!stop) {
      send_bytes(theirs, "a", 1);
      std::this_thread::sleep_for(std::chrono::milliseconds(40));
    }
  });
  Connection conn{ours};
  auto r = read_gateway_request(conn, limits);
  // The writer loops until this is set, so it must come before the join. The checks wait until
  // after the clean-up, because a failed ASSERT returns at once and would destroy a running
  // thread.
  stop = true;
  writer.join();
  platform::close_socket(ours);
  platform::close_socket(theirs);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), timeout_text());
}

TEST(RequestReader, BodyDeadline) {
  ReadLimits limits;
  limits.read_timeout = std::chrono::milliseconds(1000);
  limits.body_deadline = std::chrono::milliseconds(200);
  // Two of the ten declared bytes arrive and the peer stays open, so the result is a time-out and
  // not an incomplete body.
  auto r = read_from("POST / HTTP/1.1\r\nContent-Length: 10\r\n\r\nab", limits, false);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), timeout_text());
}

// Random and mutated requests: every one ends in a request or an error text, never a crash
// or a hang (the writer closes its end, so a reader that waited would be a fault).
TEST(RequestReader, RandomAndMutatedInput) {
  const std::string seeds[] = {
      "POST /claude-desktop/v1/messages HTTP/1.1\r\nContent-Length: 17\r\nX-Api-Key: t\r\n\r\n{\"model\":\"opus\"}",
      "GET /claude-desktop/v1/models HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n",
      "POST / HTTP/1.0\r\nContent-Length: +3\r\n\r\nabc",
  };
  // A fixed seed gives the same sequence of inputs on each run, so a failing input comes up again.
  std::mt19937 rng(20261215);
  const char alphabet[] = "\r\n :+-0123456789abcGETPOSTHTTP/1.\xff\x80\t";
  ReadLimits limits;
  limits.read_timeout = std::chrono::milliseconds(2000);
  int answered = 0;
  const auto started = std::chrono::steady_clock::now();
  for (int i = 0; i < 20000; ++i) {
    if (std::chrono::steady_clock::now() - started > std::chrono::seconds(120)) break;
    std::string s = seeds[rng() % 3];
    // Every fourth input is pure noise of 0 to 199 characters; the others are a seed with one to
    // six edits, which get further into the parser.
    if (i % 4 == 0) {
      s.resize(rng() % 200);
      // The minus one leaves out the literal's closing zero byte.
      for (auto& c : s) c = alphabet[rng() % (sizeof alphabet - 1)];
    } else {
      int edits = 1 + static_cast<int>(rng() % 6);
      for (int e = 0; e < edits; ++e) {
        // Edits can empty the text, and a remainder by zero is undefined, hence the check.
        std::size_t pos = s.empty() ? 0 : rng() % s.size();
        switch (rng() % 3) {
          case 0: if (!s.empty()) s.erase(pos, 1 + rng() % 4); break;
          case 1: s.insert(pos, 1, alphabet[rng() % (sizeof alphabet - 1)]); break;
          default: if (!s.empty()) s[pos] = static_cast<char>(rng() % 256); break;
        }
      }
    }
    auto r = read_from(s, limits);
    if (r) {
      EXPECT_LE(r->body.size(), s.size());
    } else {
      EXPECT_FALSE(r.error().empty());
      EXPECT_NE(r.error(), timeout_text()) << "reader waited on a closed peer";
    }
    ++answered;
  }
  // The loop may stop early after 120 seconds on a slow machine, but a run of 1000 inputs or fewer
  // does not count as a pass.
  EXPECT_GT(answered, 1000);
}

}  // namespace
}  // namespace corvane::gateway
