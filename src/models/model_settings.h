#pragma once
// Settings of model configuration, providers, balances and skills, with production values.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

namespace corvane {

struct ModelSettings {
  // Provider model lists: user agent and the limit of each whole request.
  std::string model_list_user_agent = "Corvane/0.2.6";
  std::chrono::milliseconds model_list_timeout{20000};

  // Balance query: DeepSeek's API host (compared byte for byte with the base's host), its
  // balance page, and this query's own client settings.
  std::string deepseek_api_host = CORVANE_DEEPSEEK_API_HOST;
  std::string deepseek_balance_page = "https://platform.deepseek.com/balance";
  std::string balance_user_agent = "Corvane/0.2.20";
  std::chrono::milliseconds balance_timeout{20000};

  // Provider answers larger than this are not read further (model lists, balances).
  std::size_t provider_body_limit = 8 * 1024 * 1024;

  // The built-in skills archive on the object-storage host, and the digest of that archive.
  // The host is the build's CORVANE_STORAGE_HOST, which the video package's address also uses.
#ifdef CORVANE_STORAGE_HOST
  std::string object_storage_host = CORVANE_STORAGE_HOST;
#else
  std::string object_storage_host = "corvane-1250000000.cos.ap-guangzhou.myqcloud.com";
#endif
  std::string skills_archive_path = "/%E7%8E%AF%E5%A2%83/skills.zip";
  // Empty: the build was given no digest (CORVANE_SKILLS_ARCHIVE_SHA256), and nothing is fetched.
#ifdef CORVANE_SKILLS_ARCHIVE_SHA256
  std::string skills_archive_sha256 = CORVANE_SKILLS_ARCHIVE_SHA256;
#else
  std::string skills_archive_sha256;
#endif
  std::string skills_user_agent = "Corvane/0.2.20";
  std::chrono::milliseconds skills_download_timeout{300000};
  std::string skills_version = "0.1.4";

  // Bounds of the unpacked archive: entry count and total unpacked bytes.
  std::size_t skills_max_entries = 10000;
  std::uint64_t skills_max_unpacked_bytes = 512ull * 1024 * 1024;

  // Full address of the archive (tests may point it at a local server; when empty, the
  // object-storage host and the archive path make it).
  std::string skills_archive_url;
};

}  // namespace corvane
