// The real 1 GiB bound of the decoded Code executable (label "large", run on request:
// ctest -C large -L large). Writes two decoded files of about 1 GiB.
#include <gtest/gtest.h>
#include <zstd.h>

#include <fstream>

#include "desktop_code/code_payload.h"
#include "lib/common/settings.h"
#include "support/temp_env.h"

namespace corvane::desktop_code {
namespace {
namespace fs = std::filesystem;

// A Zstandard file (content checksum on) of "MZ" and zeros, `size` bytes decoded.
void write_package(const fs::path& path, std::uint64_t size) {
  ZSTD_CCtx* cctx = ZSTD_createCCtx();
  ZSTD_CCtx_setParameter(cctx, ZSTD_c_compressionLevel, 1);
  ZSTD_CCtx_setParameter(cctx, ZSTD_c_checksumFlag, 1);
  std::ofstream out(path, std::ios::binary);
  std::string chunk(1 << 20, '\0');
  std::string buffer(ZSTD_CStreamOutSize(), '\0');
  std::uint64_t left = size;
  bool first = true;
  for (;;) {
    const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(left, chunk.size()));
    if (first) chunk[0] = 'M', chunk[1] = 'Z';
    ZSTD_inBuffer in{chunk.data(), take, 0};
    const bool last = take == left;
    std::size_t remaining = 0;
    do {
      ZSTD_outBuffer o{buffer.data(), buffer.size(), 0};
      remaining = ZSTD_compressStream2(cctx, &o, &in, last ? ZSTD_e_end : ZSTD_e_continue);
      ASSERT_FALSE(ZSTD_isError(remaining)) << ZSTD_getErrorName(remaining);
      out.write(buffer.data(), static_cast<std::streamsize>(o.pos));
    } while (last ? remaining != 0 : in.pos < in.size);
    if (first) chunk[0] = chunk[1] = '\0', first = false;
    left -= take;
    if (last) break;
  }
  ZSTD_freeCCtx(cctx);
}

TEST(CodeDecodeLimit, OneGibibyteIsTheBound) {
  testing::TempEnv env;
  const std::uint64_t limit = settings().desktop.code_decode_limit;
  ASSERT_EQ(limit, 1073741824u);

  write_package(env.root() / "exact.zst", limit);
  auto exact = decode_code_package(env.root() / "exact.zst", env.root() / "exact.exe", limit);
  ASSERT_TRUE(exact) << exact.error();
  EXPECT_EQ(*exact, limit);
  fs::remove(env.root() / "exact.exe");

  write_package(env.root() / "over.zst", limit + 4096);
  const fs::path source = env.root() / "stage";
  fs::create_directories(source);
  auto over = fetch_code_payload(source, {"2.1.295", std::string(64, 'c')}, env.root() / "over.zst", env.root());
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error(), "组件解压后大小无效，原组件未替换。");
  EXPECT_EQ(fs::file_size(source / "2.1.295/claude.exe"), limit + 1);  // read to one byte past the bound
}

}  // namespace
}  // namespace corvane::desktop_code
