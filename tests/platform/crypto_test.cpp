// The system's cryptography against published vectors, the same in both builds.
#include "platform/crypto.h"

#include <gtest/gtest.h>

#include <set>

#include "lib/common/text.h"

namespace corvane::platform {
namespace {

std::string unhex(std::string_view hex) {
  std::string out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  return out;
}

TEST(Sha256, KnownDigestsWholeAndInPieces) {
  struct Case {
    std::string bytes;
    const char* hex;
  };
  const Case cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sha256_hex(c.bytes), c.hex) << c.bytes.size();
    Sha256 pieces;
    for (std::size_t at = 0; at < c.bytes.size(); at += 4093) pieces.update(std::string_view(c.bytes).substr(at, 4093));
    const auto digest = pieces.finish();
    ASSERT_TRUE(digest);
    EXPECT_EQ(hex_lower(std::string_view(reinterpret_cast<const char*>(digest->data()), digest->size())), c.hex);
  }
}

// The GCM test vectors of the original specification (McGrew and Viega, cases 14 to 16).
TEST(AesGcm, SealsAndOpensTheStandardVectors) {
  const std::string key_zero(32, '\0');
  const std::string key = unhex("feffe9928665731c6d6a8f9467308308feffe9928665731c6d6a8f9467308308");
  struct Case {
    std::string key;
    std::string nonce;
    std::string aad;
    std::string plain;
    std::string sealed;  // ciphertext then tag
  };
  const Case cases[] = {
      {key_zero, std::string(12, '\0'), "", std::string(16, '\0'),
       unhex("cea7403d4d606b6e074ec5d3baf39d18d0d1c8a799996bf0265b98b5d48ab919")},
      {key, unhex("cafebabefacedbaddecaf888"), "",
       unhex("d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a721c3c0c95956809532fcf0e2449a6b525b1"
             "6aedf5aa0de657ba637b391aafd255"),
       unhex("522dc1f099567d07f47f37a32a84427d643a8cdcbfe5c0c97598a2bd2555d1aa8cb08e48590dbb3da7b08b1056828838c5"
             "f61e6393ba7a0abcc9f662898015adb094dac5d93471bdec1a502270e3cc6c")},
      {key, unhex("cafebabefacedbaddecaf888"), unhex("feedfacedeadbeeffeedfacedeadbeefabaddad2"),
       unhex("d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a721c3c0c95956809532fcf0e2449a6b525b1"
             "6aedf5aa0de657ba637b39"),
       unhex("522dc1f099567d07f47f37a32a84427d643a8cdcbfe5c0c97598a2bd2555d1aa8cb08e48590dbb3da7b08b1056828838c5"
             "f61e6393ba7a0abcc9f66276fc6ece0f4e1768cddf8853bb2d551b")},
  };
  for (const auto& c : cases) {
    const auto sealed = aes_gcm_seal(c.key, c.nonce, c.aad, c.plain);
    ASSERT_TRUE(sealed);
    EXPECT_EQ(hex_lower(*sealed), hex_lower(c.sealed));
    const auto opened = aes_gcm_open(c.key, c.nonce, c.aad, c.sealed);
    ASSERT_TRUE(opened);
    EXPECT_EQ(*opened, c.plain);
  }
}

TEST(AesGcm, RefusesChangedTextTagOrAadAndWrongSizes) {
  const std::string key(32, 'k');
  const std::string nonce(12, 'n');
  const auto sealed = aes_gcm_seal(key, nonce, "mark", "secret text");
  ASSERT_TRUE(sealed);
  ASSERT_EQ(sealed->size(), std::string("secret text").size() + kAesGcmTagSize);
  for (std::size_t at : {std::size_t{0}, sealed->size() - 1}) {  // a text byte, a tag byte
    std::string changed = *sealed;
    changed[at] = static_cast<char>(changed[at] ^ 1);
    EXPECT_FALSE(aes_gcm_open(key, nonce, "mark", changed)) << at;
  }
  EXPECT_FALSE(aes_gcm_open(key, nonce, "other", *sealed));
  EXPECT_FALSE(aes_gcm_open(key, nonce, "mark", sealed->substr(0, kAesGcmTagSize - 1)));
  EXPECT_FALSE(aes_gcm_seal(key.substr(1), nonce, "", "x"));
  EXPECT_FALSE(aes_gcm_seal(key, nonce.substr(1), "", "x"));
  const auto empty = aes_gcm_seal(key, nonce, "", "");
  ASSERT_TRUE(empty);
  EXPECT_EQ(aes_gcm_open(key, nonce, "", *empty), std::string());
}

TEST(RandomBytes, FillsBuffersDifferently) {
  std::set<std::string> seen;
  for (int i = 0; i < 16; ++i) {
    std::string bytes(32, '\0');
    ASSERT_TRUE(random_bytes(bytes.data(), bytes.size()));
    seen.insert(bytes);
  }
  EXPECT_EQ(seen.size(), 16u);  // 16 equal 256-bit draws would take a broken source
}

// The user's data protection where the system has one (DPAPI on Windows): a round trip, bound to
// its purpose text and refusing damaged data; none here, where the credentials keep a key file.
TEST(UserProtection, BoundToTheUserAndThePurpose) {
  const auto sealed = protect_for_user("sk-secret", "purpose-a");
  if (!user_protection_available()) {
    EXPECT_FALSE(sealed);
    EXPECT_FALSE(unprotect_for_user("anything", "purpose-a"));
    return;
  }
  ASSERT_TRUE(sealed);
  EXPECT_EQ(sealed->find("sk-secret"), std::string::npos);
  EXPECT_EQ(unprotect_for_user(*sealed, "purpose-a"), "sk-secret");
  EXPECT_NE(protect_for_user("sk-secret", "purpose-a"), sealed) << "salted each time";
  EXPECT_FALSE(unprotect_for_user(*sealed, "purpose-b"));
  std::string damaged = *sealed;
  damaged[damaged.size() - 5] = static_cast<char>(damaged[damaged.size() - 5] ^ 0x5A);
  EXPECT_FALSE(unprotect_for_user(damaged, "purpose-a"));
  EXPECT_FALSE(unprotect_for_user("", "purpose-a"));
}

}  // namespace
}  // namespace corvane::platform
