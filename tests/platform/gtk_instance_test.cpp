// The single instance without a session bus: lock file plus local socket.
#include "platform/linux/gtk_instance.h"

#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <fcntl.h>
#include <fstream>

#include "support/temp_env.h"

namespace corvane::platform {
namespace {

using namespace std::chrono_literals;
using Kind = InstanceClaim::Kind;

InstanceEndpoint endpoint_in(const testing::TempEnv& env) {
  std::filesystem::create_directories(env.root() / "run");
  return instance_endpoint(env.root() / "run", "com.corvane.desktop");
}

TEST(InstanceFallback, FirstStartListensSecondHandsOverItsFolderAndArguments) {
  testing::TempEnv env;
  const auto ep = endpoint_in(env);
  InstanceClaim first = claim_instance(ep, HandOver{"/", {"corvane"}});
  ASSERT_EQ(first.kind, Kind::Primary) << first.error;
  ASSERT_GE(first.listen_fd, 0);
  EXPECT_FALSE(accept_hand_over(first.listen_fd, 10ms)) << "nothing waits yet";

  InstanceClaim second = claim_instance(ep, HandOver{"/some/folder", {"corvane", "C:\\a b.txt", ""}}, 200ms);
  EXPECT_EQ(second.kind, Kind::HandedOver);
  auto message = accept_hand_over(first.listen_fd, 1000ms);
  ASSERT_TRUE(message);
  EXPECT_EQ(message->cwd, "/some/folder");
  EXPECT_EQ(message->argv, (std::vector<std::string>{"corvane", "C:\\a b.txt", ""}));
  release_instance(first, ep);
  EXPECT_FALSE(std::filesystem::exists(ep.socket_path));
}

TEST(InstanceFallback, StaleSocketAndLockAfterACrashNeverSwallowAStart) {
  testing::TempEnv env;
  const auto ep = endpoint_in(env);
  // What a crashed instance leaves behind: the lock file and a socket file nobody listens on.
  testing::write_file(ep.lock_path, "");
  {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, ep.socket_path.c_str(), sizeof addr.sun_path - 1);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ::close(fd);
  }
  InstanceClaim claim = claim_instance(ep, HandOver{"/", {}}, 100ms);
  EXPECT_EQ(claim.kind, Kind::Primary);
  EXPECT_GE(claim.listen_fd, 0) << claim.error;
  release_instance(claim, ep);
}

TEST(InstanceFallback, AHeldLockWhoseSocketRefusesStartsAnywayAfterTheGrace) {
  testing::TempEnv env;
  const auto ep = endpoint_in(env);
  const int holder = ::open(ep.lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);
  const auto before = std::chrono::steady_clock::now();
  InstanceClaim claim = claim_instance(ep, HandOver{"/", {}}, 150ms);
  EXPECT_EQ(claim.kind, Kind::Primary);
  EXPECT_EQ(claim.lock_fd, -1);
  EXPECT_GE(claim.listen_fd, 0) << claim.error;
  EXPECT_GE(std::chrono::steady_clock::now() - before, 150ms);
  // The start that went ahead serves the next one.
  EXPECT_EQ(claim_instance(ep, HandOver{"/", {"x"}}, 100ms).kind, Kind::HandedOver);
  EXPECT_TRUE(accept_hand_over(claim.listen_fd, 500ms));
  release_instance(claim, ep);
  ::close(holder);
}

TEST(InstanceFallback, ForeignFilesAndUnusableFoldersAreReportedNotFollowed) {
  testing::TempEnv env;
  const auto ep = endpoint_in(env);
  // A regular file where the socket belongs is never deleted.
  testing::write_file(ep.socket_path, "keep me");
  InstanceClaim claim = claim_instance(ep, HandOver{"/", {}}, 50ms);
  EXPECT_EQ(claim.kind, Kind::Primary);
  EXPECT_EQ(claim.listen_fd, -1);
  EXPECT_NE(claim.error.find("not a socket"), std::string::npos) << claim.error;
  EXPECT_EQ(testing::read_file(ep.socket_path), "keep me");
  release_instance(claim, ep);

  // A file where the folder should be: the facility is unavailable and the start goes on.
  testing::write_file(env.root() / "blocked", "");
  auto blocked = instance_endpoint(env.root() / "blocked", "com.corvane.desktop");
  EXPECT_EQ(claim_instance(blocked, HandOver{"/", {}}, 50ms).kind, Kind::Unavailable);
}

TEST(InstanceFallback, MessagesRoundTripAndGarbageIsRejected) {
  const HandOver m{"/x y", {"a", "", "ü"}};
  auto back = decode_hand_over(encode_hand_over(m));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->cwd, m.cwd);
  EXPECT_EQ(back->argv, m.argv);
  EXPECT_FALSE(decode_hand_over(""));
  EXPECT_FALSE(decode_hand_over("GET / HTTP/1.1\r\n\r\n"));
  auto empty = decode_hand_over(encode_hand_over(HandOver{}));
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->argv.empty());
}

TEST(InstanceFallback, FolderIsTheRuntimeFolderElseTheLocalDataFolder) {
  testing::TempEnv env;
  std::filesystem::create_directories(env.root() / "xdg-run");
  env.set("XDG_RUNTIME_DIR", (env.root() / "xdg-run").string());
  EXPECT_EQ(instance_folder(), env.root() / "xdg-run");
  env.set("XDG_RUNTIME_DIR", "relative/run");
  env.set("LOCALAPPDATA", env.localappdata().string());
  EXPECT_EQ(instance_folder(), env.localappdata() / "Corvane");
  EXPECT_TRUE(std::filesystem::is_directory(env.localappdata() / "Corvane"));
}

}  // namespace
}  // namespace corvane::platform
