// The libraries the Windows program is linked with, as built by scripts/windows-deps.sh: the
// features the program relies on are there, and they work when run as a Windows program.
#include <brotli/decode.h>
#include <brotli/encode.h>
#include <curl/curl.h>
#include <zip.h>
#include <zstd.h>

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

// libcurl: Schannel (the Windows certificate store), Windows' IDN conversion, the three
// content encodings, and no protocol but HTTP and HTTPS.
TEST(WindowsLibraries, CurlHasTheWindowsFeatures) {
  const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
  ASSERT_NE(info, nullptr);
  EXPECT_NE(std::string(info->ssl_version).find("Schannel"), std::string::npos) << info->ssl_version;
  EXPECT_EQ(std::string(info->ssl_version).find("OpenSSL"), std::string::npos) << info->ssl_version;
  const struct {
    const char* name;
    int bit;
  } features[] = {{"SSL", CURL_VERSION_SSL},     {"IDN", CURL_VERSION_IDN},
                  {"libz", CURL_VERSION_LIBZ},   {"brotli", CURL_VERSION_BROTLI},
                  {"zstd", CURL_VERSION_ZSTD},   {"IPv6", CURL_VERSION_IPV6},
                  {"threaded resolver", CURL_VERSION_ASYNCHDNS}};
  for (const auto& f : features) EXPECT_NE(info->features & f.bit, 0) << f.name;
  std::set<std::string> protocols;
  for (const char* const* p = info->protocols; *p != nullptr; ++p) protocols.insert(*p);
  EXPECT_EQ(protocols, (std::set<std::string>{"http", "https"}));
}

// Host names go to Punycode through Windows' IdnToAscii (USE_WIN32_IDN).
TEST(WindowsLibraries, CurlConvertsInternationalHostNames) {
  const struct {
    const char* url;
    const char* host;
  } cases[] = {
      {"https://\xE4\xBE\x8B\xE5\xAD\x90.\xE6\xB5\x8B\xE8\xAF\x95/a", "xn--fsqu00a.xn--0zwm56d"},
      {"http://b\xC3\xBC" "cher.de/", "xn--bcher-kva.de"},
      {"https://example.com/", "example.com"},
  };
  for (const auto& c : cases) {
    CURLU* url = curl_url();
    ASSERT_NE(url, nullptr);
    ASSERT_EQ(curl_url_set(url, CURLUPART_URL, c.url, 0), CURLUE_OK) << c.url;
    char* host = nullptr;
    ASSERT_EQ(curl_url_get(url, CURLUPART_HOST, &host, CURLU_PUNYCODE), CURLUE_OK) << c.url;
    EXPECT_STREQ(host, c.host) << c.url;
    curl_free(host);
    curl_url_cleanup(url);
  }
}

// A deflated entry whose stored name holds a backslash, made by another ZIP writer.
const unsigned char kZip[] =
    "\x50\x4b\x03\x04\x14\x00\x00\x00\x08\x00\x00\x00\x21\x50\x36\xa7\x9d\xf6\x18\x00\x00\x00\x40\x01"
    "\x00\x00\x0c\x00\x00\x00\x64\x69\x72\x5c\x6e\x61\x6d\x65\x2e\x74\x78\x74\x7b\xb2\x77\xc1\xd3\xa5"
    "\x7b\x75\x14\xc2\x33\xf3\x52\xf2\xcb\x8b\xb9\x9e\x8c\xf2\x49\xe2\x03\x00\x50\x4b\x01\x02\x14\x03"
    "\x14\x00\x00\x00\x08\x00\x00\x00\x21\x50\x36\xa7\x9d\xf6\x18\x00\x00\x00\x40\x01\x00\x00\x0c\x00"
    "\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x80\x01\x00\x00\x00\x00\x64\x69\x72\x5c\x6e\x61\x6d\x65"
    "\x2e\x74\x78\x74\x50\x4b\x05\x06\x00\x00\x00\x00\x01\x00\x01\x00\x3a\x00\x00\x00\x42\x00\x00\x00"
    "\x00\x00";

std::string repeated(const std::string& line, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += line;
  return out;
}

// libzip keeps the stored name raw and inflates and checks the entry.
TEST(WindowsLibraries, LibzipReadsADeflatedEntry) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_buffer_create(kZip, sizeof(kZip) - 1, 0, &error);
  ASSERT_NE(source, nullptr);
  zip_t* archive = zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error);
  ASSERT_NE(archive, nullptr) << zip_error_strerror(&error);
  ASSERT_EQ(zip_get_num_entries(archive, 0), 1);
  EXPECT_STREQ(zip_get_name(archive, 0, ZIP_FL_ENC_RAW), "dir\\name.txt");
  zip_file_t* file = zip_fopen_index(archive, 0, 0);
  ASSERT_NE(file, nullptr);
  std::string text(400, '\0');
  const zip_int64_t n = zip_fread(file, text.data(), text.size());
  ASSERT_GE(n, 0);
  text.resize(static_cast<size_t>(n));
  EXPECT_EQ(text, repeated("\xE4\xBD\xA0\xE5\xA5\xBD, Windows\n", 20));
  zip_fclose(file);
  zip_close(archive);
}

// Zstandard and Brotli, both directions.
TEST(WindowsLibraries, ZstdAndBrotliRoundTrip) {
  const std::string text = repeated("{\"key\":\"\xE5\x80\xBC\"}\n", 500);

  std::vector<char> packed(ZSTD_compressBound(text.size()));
  const size_t zn = ZSTD_compress(packed.data(), packed.size(), text.data(), text.size(), 3);
  ASSERT_FALSE(ZSTD_isError(zn));
  std::string unpacked(text.size(), '\0');
  EXPECT_EQ(ZSTD_decompress(unpacked.data(), unpacked.size(), packed.data(), zn), text.size());
  EXPECT_EQ(unpacked, text);

  std::vector<uint8_t> brotli(BrotliEncoderMaxCompressedSize(text.size()));
  size_t bn = brotli.size();
  ASSERT_TRUE(BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT, text.size(),
                                    reinterpret_cast<const uint8_t*>(text.data()), &bn, brotli.data()));
  EXPECT_LT(bn, text.size() / 10);
  std::string back(text.size(), '\0');
  size_t back_n = back.size();
  ASSERT_EQ(BrotliDecoderDecompress(bn, brotli.data(), &back_n, reinterpret_cast<uint8_t*>(back.data())),
            BROTLI_DECODER_RESULT_SUCCESS);
  back.resize(back_n);
  EXPECT_EQ(back, text);
}

}  // namespace
