#include "desktop_code/code_payload.h"

#include <zstd.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "desktop/desktop_code_seam.h"
#include "desktop_code/code_files.h"
#include "lib/app_identity.h"
#include "lib/common/download.h"
#include "lib/common/io_error.h"
#include "lib/common/path_utf8.h"
#include "lib/common/settings.h"
#include "lib/common/text.h"
#include "platform/files.h"
#include "tools/release_lookup.h"
#include "tools/software_release.h"

namespace corvane::desktop_code {
namespace fs = std::filesystem;

namespace {

constexpr std::size_t kOutputBuffer = 8192;
constexpr const char* kDecodeFailed = "组件解压失败：";

struct DStreamFree {
  void operator()(ZSTD_DStream* d) const { ZSTD_freeDStream(d); }
};

}  // namespace

Result<fs::path> resolve_code_payload(const AppHandle& app, const DesktopCodeManifest& manifest) {
  if (is_test_build(app) && (manifest.version == "2.1.295" || manifest.version == "2.1.260")) {
    auto local = test_package_path(app, "claude-code-" + manifest.version + "-win32-x64.exe.zst");
    if (local) return *local;
  }
  auto release = tools::fetch_component_release(manifest.version);
  if (!release) return fail(release.error());
  if (auto valid = tools::validate_software_release(*release); !valid) return fail(valid.error());
  if (release->id != "claude-desktop-code" || release->version != manifest.version ||
      ascii_lower(release->sha256) != manifest.checksum) {
    return fail("后台组件与 Desktop 要求的 Code " + manifest.version + " 或官方校验值不匹配，未下载或替换。");
  }
  auto path = tools::download_release_package(*release);
  if (!path) return fail(path.error());
  return *path;
}

Result<std::uint64_t> decode_code_package(const fs::path& package, const fs::path& out, std::uint64_t limit) {
  auto opened = open_for_reading(package);
  if (!opened) return fail(opened.error());
  platform::File& input = *opened;
  std::unique_ptr<ZSTD_DStream, DStreamFree> stream(ZSTD_createDStream());
  if (!stream) return fail(std::string(kDecodeFailed) + "无法创建解压上下文");
  if (const std::size_t init = ZSTD_initDStream(stream.get()); ZSTD_isError(init)) {
    return fail(kDecodeFailed + std::string(ZSTD_getErrorName(init)));
  }
  auto created = create_exclusive(out);
  if (!created) return fail(created.error());
  platform::File& output = *created;

  std::vector<char> in_buffer(ZSTD_DStreamInSize());
  char out_buffer[kOutputBuffer];
  const std::uint64_t cap = limit + 1;
  std::uint64_t written = 0;
  std::size_t last = 1;  // no frame decoded yet
  bool capped = false;
  while (!capped) {
    std::error_code ec;
    const std::size_t n = platform::read_some(input, in_buffer.data(), in_buffer.size(), ec);
    if (ec) return fail(kDecodeFailed + io_error_text(ec));
    if (n == 0) break;
    ZSTD_inBuffer in{in_buffer.data(), n, 0};
    while (in.pos < in.size && !capped) {
      ZSTD_outBuffer o{out_buffer, sizeof out_buffer, 0};
      last = ZSTD_decompressStream(stream.get(), &o, &in);
      if (ZSTD_isError(last)) return fail(kDecodeFailed + std::string(ZSTD_getErrorName(last)));
      const std::uint64_t take = std::min<std::uint64_t>(o.pos, cap - written);
      if (auto put = platform::write_all(output, std::string_view(out_buffer, take))) {
        return fail(kDecodeFailed + io_error_text(put));
      }
      written += take;
      capped = written >= cap;
    }
  }
  if (!capped && last != 0) return fail(std::string(kDecodeFailed) + "压缩数据不完整，已到达文件末尾");
  std::error_code flushed = platform::flush_to_disk(output);
  if (!flushed) flushed = output.close();
  if (flushed) return fail(io_error_text(flushed));
  return written;
}

Result<DesktopCodeResult> fetch_code_payload(const fs::path& source, const DesktopCodeManifest& manifest,
                                             const fs::path& package, const fs::path& base) {
  const fs::path folder = source / utf8_path(manifest.version);
  std::error_code ec;
  if (!fs::create_directory(folder, ec) || ec) {
    return fail(io_error_text(ec ? ec : std::make_error_code(std::errc::file_exists)));
  }
  const fs::path exe = folder / "claude.exe";
  const std::uint64_t limit = settings().desktop.code_decode_limit;
  auto written = decode_code_package(package, exe, limit);
  if (!written) return fail(written.error());
  if (*written < 2 || *written > limit) return fail("组件解压后大小无效，原组件未替换。");

  auto opened = open_for_reading(exe);
  if (!opened) return fail(opened.error());
  char magic[2] = {0, 0};
  std::size_t got = 0;
  while (got < 2) {
    std::error_code ec;
    const std::size_t n = platform::read_some(*opened, magic + got, 2 - got, ec);
    if (ec) return fail(io_error_text(ec));
    if (n == 0) break;
    got += n;
  }
  if (got != 2 || magic[0] != 'M' || magic[1] != 'Z') return fail("组件不是有效的 Windows 程序，原组件未替换。");

  auto digest = sha256_file(exe);
  if (!digest) return fail(digest.error());
  CodePayloadRecord record{manifest.version, "win32-x64", manifest.checksum, *digest, *written};
  return install_downloaded_code_component(record, source, base);
}

}  // namespace corvane::desktop_code
