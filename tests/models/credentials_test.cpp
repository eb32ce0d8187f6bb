#include "models/credentials.h"

#include <filesystem>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "lib/common/text.h"
#include "platform/crypto.h"
#include "support/file_mode.h"
#include "support/temp_env.h"

namespace corvane::models {
namespace {
namespace fs = std::filesystem;
using testing::TempEnv;

// Where the system protects data for the user (DPAPI on Windows) secrets are its protected form
// and no key file is made; elsewhere the key file's form.
bool system_protects() { return platform::user_protection_available(); }

// A value of the key file's form under `key`, as every build wrote it before Windows used the
// system's protection (and as the key-file form still writes it).
std::string key_file_form(std::string_view key, std::string_view plain) {
  const std::string nonce(12, 'n');
  return std::string(kSecretMark) + base64_encode(nonce + *platform::aes_gcm_seal(key, nonce, kSecretMark, plain));
}

TEST(Credentials, RoundTripUnderOneKeyOutsideTheConfigurationFolder) {
  TempEnv env;
  auto a = protect_secret("sk-secret-1");
  auto b = protect_secret("sk-secret-1");
  ASSERT_TRUE(a.ok()) << a.error();
  ASSERT_TRUE(b.ok());
  EXPECT_TRUE(is_protected(*a));
  EXPECT_EQ(a->find("sk-secret-1"), std::string::npos);
  EXPECT_NE(*a, *b);  // a fresh nonce each time
  EXPECT_EQ(reveal_secret(*a), "sk-secret-1");
  EXPECT_EQ(reveal_secret(*b), "sk-secret-1");

  auto key = credential_key_path();
  ASSERT_TRUE(key.ok());
  EXPECT_EQ(*key, env.appdata() / "Corvane/keys/credentials.key");
  if (system_protects()) {
    EXPECT_TRUE(a->starts_with(kUserSecretMark)) << *a;
    EXPECT_FALSE(fs::exists(key->parent_path())) << "no key file where the system protects the data";
    return;
  }
  EXPECT_TRUE(a->starts_with(kSecretMark)) << *a;
  EXPECT_EQ(fs::file_size(*key), 32u);
  if (testing::modes_kept()) {
    EXPECT_EQ(testing::mode_of(*key), 0600u);
  }
  EXPECT_FALSE(key->string().starts_with((env.localappdata() / "Corvane").string()));
}

TEST(Credentials, PlainAndUnusableValues) {
  TempEnv env;
  EXPECT_EQ(reveal_secret("plain-older-key"), "plain-older-key");
  EXPECT_EQ(*protect_secret(""), "");
  // A marked value with no key file at all reads as empty and makes no key.
  EXPECT_EQ(reveal_secret(std::string(kSecretMark) + "AAAA"), "");
  EXPECT_FALSE(fs::exists(*credential_key_path()));

  auto sealed = *protect_secret("k1");
  std::string tampered = sealed;
  tampered[tampered.size() - 3] = tampered[tampered.size() - 3] == 'A' ? 'B' : 'A';
  EXPECT_EQ(reveal_secret(tampered), "");
  EXPECT_EQ(reveal_secret(std::string(kSecretMark) + "!!not base64!!"), "");
  EXPECT_EQ(reveal_secret(std::string(kUserSecretMark) + "AAAA"), "") << "damaged, or not this system's";
  EXPECT_EQ(reveal_secret(std::string(kUserSecretMark) + "!!not base64!!"), "");

  // Another user's key: the value cannot be unprotected and reads as empty.
  testing::write_file(*credential_key_path(), std::string(32, 'y'));
  const std::string older = key_file_form(std::string(32, 'y'), "k2");
  EXPECT_EQ(reveal_secret(older), "k2");
  testing::write_file(*credential_key_path(), std::string(32, 'z'));
  auto other = reveal_secret_checked(older);
  ASSERT_TRUE(other.ok());
  EXPECT_EQ(*other, "");
}

// A value of the key file's form reads through the key file wherever it stands; where the
// system protects data for the user it is protected anew in the system's form at the next write,
// and the key file stays for the values not yet written again.
TEST(Credentials, OlderFormReadsAndIsProtectedAnewOnTheNextWrite) {
  TempEnv env;
  const std::string key(32, 'q');
  testing::write_file(*credential_key_path(), key);
  const std::string older = key_file_form(key, "sk-older");
  nlohmann::json p = {{"apiKey", older}, {"authToken", key_file_form(std::string(32, 'w'), "unreadable")}};
  ASSERT_TRUE(protect_provider_credentials(p).ok());
  const std::string now = p["apiKey"];
  EXPECT_EQ(now.starts_with(kUserSecretMark), system_protects()) << now;
  EXPECT_EQ(now == older, !system_protects());
  EXPECT_EQ(p["authToken"], key_file_form(std::string(32, 'w'), "unreadable")) << "one that cannot be read stays";
  EXPECT_EQ(reveal_secret(now), "sk-older");
  EXPECT_EQ(testing::read_file(*credential_key_path()), key);
}

TEST(Credentials, KeyFileThatCannotBeReadFailsBothWays) {
  struct Case {
    const char* name;
    bool as_folder;
    std::string content;
    std::string_view text;
  };
  for (const Case& c : {Case{"folder", true, "", kKeyUnreadableText}, Case{"short", false, "abc", kKeyDamagedText},
                        Case{"long", false, std::string(33, 'k'), kKeyDamagedText}}) {
    SCOPED_TRACE(c.name);
    TempEnv env;
    auto key = *credential_key_path();
    testing::write_file(key, std::string(32, 'k'));
    const std::string sealed = key_file_form(std::string(32, 'k'), "k");
    fs::remove(key);
    if (c.as_folder)
      fs::create_directories(key / "x");
    else
      testing::write_file(key, c.content);

    // A new value needs the key only where the key file's form is written; a value of that form
    // cannot be written anew without it.
    auto p = protect_secret("new");
    EXPECT_EQ(p.ok(), system_protects());
    if (!p.ok()) {
      EXPECT_TRUE(p.error().starts_with(c.text)) << p.error();
    }
    if (system_protects()) {
      nlohmann::json record = {{"apiKey", sealed}};
      auto fields = protect_provider_credentials(record);
      ASSERT_FALSE(fields.ok());
      EXPECT_TRUE(fields.error().starts_with(c.text)) << fields.error();
    }
    auto r = reveal_secret_checked(sealed);
    ASSERT_FALSE(r.ok());
    EXPECT_TRUE(r.error().starts_with(c.text));
    EXPECT_FALSE(check_credential_key().ok());
    // The unreadable key is never replaced.
    EXPECT_EQ(c.as_folder, fs::is_directory(key));
  }
}

TEST(Credentials, FieldsOfARecord) {
  TempEnv env;
  nlohmann::json p = {{"apiKey", "k"}, {"authToken", ""}, {"name", "n"}, {"grantToken", 5}};
  ASSERT_TRUE(protect_provider_credentials(p).ok());
  EXPECT_TRUE(is_protected(p["apiKey"].get<std::string>()));
  EXPECT_EQ(p["authToken"], "");
  EXPECT_EQ(p["name"], "n");
  auto once = p["apiKey"];
  ASSERT_TRUE(protect_provider_credentials(p).ok());
  EXPECT_EQ(p["apiKey"], once);  // already protected stays as it is
  ASSERT_TRUE(protect_fields(p, {"grantToken"}).ok());
  EXPECT_EQ(p["grantToken"], 5);
  ASSERT_TRUE(reveal_provider_credentials(p).ok());
  EXPECT_EQ(p["apiKey"], "k");
  nlohmann::json not_object = "x";
  EXPECT_TRUE(protect_provider_credentials(not_object).ok());
}

TEST(Credentials, FirstUsesAtOnceShareOneKey) {
  TempEnv env;
  std::vector<std::string> sealed(8);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < sealed.size(); ++i)
    threads.emplace_back([&, i] { sealed[i] = protect_secret("s" + std::to_string(i)).value(); });
  for (auto& t : threads) t.join();
  for (std::size_t i = 0; i < sealed.size(); ++i) EXPECT_EQ(reveal_secret(sealed[i]), "s" + std::to_string(i));
  if (system_protects()) GTEST_SKIP() << "the system protects the data for the user here: no key file is made";
  EXPECT_EQ(std::distance(fs::directory_iterator(credential_key_path()->parent_path()), fs::directory_iterator()), 1);
}

TEST(Credentials, NoAppDataMeansNoKey) {
  TempEnv env;
  env.set("APPDATA", std::nullopt);
  EXPECT_EQ(reveal_secret(key_file_form(std::string(32, 'k'), "k")), "");
  auto p = protect_secret("k");
  if (system_protects()) {
    ASSERT_TRUE(p.ok()) << "the system's protection needs no key file: " << p.error();
    EXPECT_EQ(reveal_secret(*p), "k");
    return;
  }
  ASSERT_FALSE(p.ok());
  EXPECT_EQ(p.error(), kKeyLocationText);
  env.set("APPDATA", "relative/folder");
  EXPECT_FALSE(protect_secret("k").ok());
}

}  // namespace
}  // namespace corvane::models
