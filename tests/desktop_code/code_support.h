#pragma once
// Fixtures of the Code component tests: Claude Desktop's app.asar with build scripts that
// carry a release manifest, Zstandard packages (content checksum on) and digests.
#include <openssl/evp.h>
#include <zstd.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/asar_fixture.h"

namespace corvane::desktop_code::test {

inline constexpr const char* kBase = "https://downloads.claude.ai/claude-code-releases";

inline std::string sha256_hex(const std::string& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_sha256(), nullptr);
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (unsigned int i = 0; i < size; ++i) {
    out += hex[digest[i] >> 4];
    out += hex[digest[i] & 15];
  }
  return out;
}

inline std::string ascii_upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

inline std::string zstd_bytes(const std::string& data, int level = 3) {
  ZSTD_CCtx* cctx = ZSTD_createCCtx();
  ZSTD_CCtx_setParameter(cctx, ZSTD_c_compressionLevel, level);
  ZSTD_CCtx_setParameter(cctx, ZSTD_c_checksumFlag, 1);
  std::string out(ZSTD_compressBound(data.size()), '\0');
  const std::size_t n = ZSTD_compress2(cctx, out.data(), out.size(), data.data(), data.size());
  ZSTD_freeCCtx(cctx);
  if (ZSTD_isError(n)) throw std::runtime_error(ZSTD_getErrorName(n));
  out.resize(n);
  return out;
}

// The embedded release manifest literal of one version.
// A frame whose header asks for a window of 2^window_log bytes (the size is not announced, so
// the encoder cannot shrink it).
inline std::string zstd_stream_bytes(const std::string& data, int window_log) {
  ZSTD_CCtx* cctx = ZSTD_createCCtx();
  ZSTD_CCtx_setParameter(cctx, ZSTD_c_checksumFlag, 1);
  ZSTD_CCtx_setParameter(cctx, ZSTD_c_windowLog, window_log);
  std::string out;
  std::string buffer(ZSTD_CStreamOutSize(), '\0');
  ZSTD_inBuffer in{data.data(), data.size(), 0};
  for (ZSTD_EndDirective mode : {ZSTD_e_continue, ZSTD_e_end}) {
    std::size_t left = 0;
    do {
      ZSTD_outBuffer o{buffer.data(), buffer.size(), 0};
      left = ZSTD_compressStream2(cctx, &o, &in, mode);
      if (ZSTD_isError(left)) throw std::runtime_error(ZSTD_getErrorName(left));
      out.append(buffer.data(), o.pos);
    } while (mode == ZSTD_e_end ? left != 0 : in.pos < in.size);
  }
  ZSTD_freeCCtx(cctx);
  return out;
}

inline nlohmann::json manifest_json(const std::string& version, const std::string& checksum,
                                    const std::string& base = std::string(kBase) + "/") {
  return {{"baseUrl", base},
          {"version", version},
          {"manifest",
           {{"version", version},
            {"platforms",
             {{"win32-x64", {{"checksum", checksum}, {"binary", "claude.exe.zst"}, {"size", 1234}}},
              {"darwin-arm64", {{"checksum", std::string(64, 'b')}, {"binary", "claude"}}}}}}}};
}

// A build script holding the literal, as the bundler writes it.
inline std::string manifest_script(const nlohmann::json& manifest) {
  return "var a=1;const m=JSON.parse('" + manifest.dump() + "');function f(){return JSON.parse('{}')}";
}

// app.asar under `<install>/<sub>` with these build scripts in `.vite/build` (index-<n>.js).
inline void write_desktop_asar(const std::filesystem::path& install, const std::vector<std::string>& scripts,
                               const std::string& sub = "app/resources") {
  testing::AsarFixture fixture;
  fixture.files.push_back({.path = ".vite/main.js", .content = "main"});
  for (std::size_t i = 0; i < scripts.size(); ++i) {
    fixture.files.push_back({.path = ".vite/build/index-" + std::to_string(i) + ".js", .content = scripts[i]});
  }
  testing::write_asar(install / sub / "app.asar", fixture);
}

}  // namespace corvane::desktop_code::test
