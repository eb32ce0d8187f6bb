#include "tools/vscode/vscode_extensions.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include <nlohmann/json.hpp>

#include "lib/common/files.h"
#include "lib/common/folder_swap.h"
#include "lib/common/io_error.h"
#include "lib/common/path_utf8.h"
#include "lib/common/text.h"
#include "lib/common/zip_names.h"
#include "lib/common/zip_reader.h"
#include "lib/common/zip_unpack.h"
#include "platform/files.h"
#include "platform/os.h"
#include "tools/vscode/vscode_cli.h"
#include "tools/vscode/vscode_json.h"
#include "tools/vscode/vscode_json_edits.h"

namespace corvane::tools::vscode {
namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// One unpack at a time in this process: the staging and backup names carry only the pid.
std::mutex g_unpack_mutex;

std::optional<std::string> read_text(const fs::path& path) {
  auto read = read_file(path);
  if (!read || !read.value()) return std::nullopt;
  return std::move(*read.value());
}

std::set<std::string> obsolete_keys(const fs::path& extensions) {
  std::set<std::string> keys;
  const auto text = read_text(extensions / ".obsolete");
  if (!text) return keys;
  auto parsed = parse_strict_json(*text);
  if (!parsed || !parsed->is_object()) return keys;
  for (const auto& item : parsed->items()) keys.insert(ascii_lower(item.key()));
  return keys;
}

const std::string& text_member(const json& object, const char* key) {
  static const std::string empty;
  const auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get_ref<const std::string&>() : empty;
}

// The value of one dotted part: its leading digits, 0 when none or beyond 64 bits.
std::uint64_t part_value(std::string_view part) {
  std::uint64_t value = 0;
  for (char c : part) {
    if (c < '0' || c > '9') break;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    if (value > (UINT64_MAX - digit) / 10) return 0;
    value = value * 10 + digit;
  }
  return value;
}

std::vector<std::uint64_t> dotted_parts(std::string_view text) {
  std::vector<std::uint64_t> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t dot = text.find('.', start);
    parts.push_back(part_value(text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start)));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return parts;
}

// An entry belongs to the package when its stored name starts with the whole component
// `extension` and the rest does not climb above it.
bool in_extension_folder(const ZipEntry& entry) {
  const std::string_view name = entry.name;
  const std::size_t sep = name.find_first_of("/\\");
  if (name.substr(0, sep) != "extension") return false;
  if (sep == std::string_view::npos) return entry.is_folder();
  const std::string_view rest = name.substr(sep + 1);
  if (rest.find_first_not_of("/\\.") == std::string_view::npos) return true;  // the folder itself
  return safe_entry_path(rest).has_value();
}

// Larger packages are unpacked by a few readers of the same file at once, each taking about
// the same number of bytes (largest entries first, each to the least loaded reader). With a name
// stored twice the later entry must win, so such archives are unpacked in order by one reader.
constexpr std::uint64_t kParallelFrom = 4u << 20;
constexpr unsigned kMaxReaders = 4;

Status unpack_extension_folder(const ZipReader& archive, const fs::path& package, const fs::path& staging) {
  UnpackRules rules;
  rules.accept = in_extension_folder;
  rules.place = [](const EntryPath& path) { return without_top_folder(path); };

  const auto& entries = archive.entries();
  std::uint64_t total = 0;
  for (const auto& e : entries) total += e.size;
  const unsigned readers = std::min<unsigned>(kMaxReaders, std::max(1u, std::thread::hardware_concurrency()));
  if (readers < 2 || entries.size() < 2 || total < kParallelFrom || !archive.repeated_names().empty())
    return unpack_zip(archive, staging, rules);

  std::vector<std::size_t> by_size(entries.size());
  for (std::size_t i = 0; i < by_size.size(); ++i) by_size[i] = i;
  std::stable_sort(by_size.begin(), by_size.end(),
                   [&](std::size_t a, std::size_t b) { return entries[a].size > entries[b].size; });
  std::map<std::uint64_t, unsigned> owner;  // entry index -> reader
  std::vector<std::uint64_t> load(readers, 0);
  for (std::size_t i : by_size) {
    const auto least = static_cast<unsigned>(std::min_element(load.begin(), load.end()) - load.begin());
    owner[entries[i].index] = least;
    load[least] += entries[i].size + 4096;  // a file costs something of its own
  }

  std::vector<Status> outcomes(readers);
  auto run = [&](unsigned reader, const ZipReader& source) {
    UnpackRules mine = rules;
    mine.accept = [&owner, reader](const ZipEntry& e) { return owner.at(e.index) == reader && in_extension_folder(e); };
    outcomes[reader] = unpack_zip(source, staging, mine);
  };
  std::vector<std::thread> threads;
  for (unsigned reader = 1; reader < readers; ++reader) {
    threads.emplace_back([&, reader] {
      auto own = ZipReader::open_file(package);
      if (!own) {
        outcomes[reader] = fail(own.error());
        return;
      }
      run(reader, own.value());
    });
  }
  run(0, archive);
  for (auto& t : threads) t.join();
  for (auto& outcome : outcomes)
    if (!outcome) return outcome;
  return {};
}

}  // namespace

Status unpack_vsix_package(const fs::path& package, std::string_view extension_id, std::string_view version) {
  std::lock_guard lock(g_unpack_mutex);
  const auto profile = platform::known_folder(platform::KnownFolder::Profile);
  if (!profile) return fail("无法定位用户目录");
  const fs::path vscode_dir = *profile / ".vscode";
  const fs::path extensions = vscode_dir / "extensions";
  std::error_code ec;
  fs::create_directories(extensions, ec);
  if (ec) return fail("创建 VS Code 扩展目录失败：" + io_error_text(ec));

  // Staged beside the extensions folder, not inside it (neither VS Code nor the scan sees it)
  // and on its volume, so the copy is moved in by a rename.
  const std::string staging_name = "corvane-vsix-" + std::to_string(platform::process_id());
  const fs::path staging = vscode_dir / utf8_path(staging_name);
  (void)platform::remove_tree(staging);
  fs::create_directories(staging, ec);
  if (ec) return fail("创建扩展临时目录失败：" + io_error_text(ec));

  auto archive = ZipReader::open_file(package);
  if (!archive) {
    if (!fs::is_regular_file(package, ec)) return fail("读取 VSIX 失败：" + archive.error());
    return fail("VSIX 格式无法识别：" + archive.error());
  }
  if (auto unpacked = unpack_extension_folder(archive.value(), package, staging); !unpacked)
    return fail("解压 VSIX 失败：" + unpacked.error());

  const std::string target_name = std::string(extension_id) + "-" + std::string(version);
  const fs::path target = extensions / utf8_path(target_name);
  if (auto failed = swap_folder(staging, target, vscode_dir / utf8_path(staging_name + ".previous")))
    return fail("写入 VS Code 扩展失败：" + failed->io_text);

  const fs::path obsolete = extensions / ".obsolete";
  if (const auto text = read_text(obsolete)) {
    auto rewritten = obsolete_without_key(*text, ascii_lower(target_name));
    if (!rewritten) return fail("更新 VS Code 扩展状态失败：" + rewritten.error());
    if (rewritten.value()) {
      if (auto written = replace_file(obsolete, *rewritten.value()); !written)
        return fail("更新 VS Code 扩展状态失败：" + written.error());
    }
  }
  return {};
}

std::optional<fs::path> vscode_extensions_dir() {
  const auto profile = platform::known_folder(platform::KnownFolder::Profile);
  if (!profile) return std::nullopt;
  return *profile / ".vscode" / "extensions";
}

std::vector<ExtensionCopy> scan_vscode_extensions(std::string_view extension_id, bool include_obsolete) {
  std::vector<ExtensionCopy> copies;
  const auto extensions = vscode_extensions_dir();
  if (!extensions) return copies;
  const std::set<std::string> hidden = include_obsolete ? std::set<std::string>() : obsolete_keys(*extensions);
  std::error_code ec;
  fs::directory_iterator it(*extensions, ec);
  if (ec) return copies;
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    const fs::path folder = it->path();
    if (!include_obsolete && hidden.count(ascii_lower(utf8_lossy(path_utf8(folder.filename())))) > 0) continue;
    const fs::path manifest = folder / "package.json";
    std::error_code file_ec;
    if (!fs::is_regular_file(manifest, file_ec)) continue;
    const auto text = read_text(manifest);
    if (!text) continue;
    auto parsed = parse_strict_json(*text);
    if (!parsed || !parsed->is_object()) continue;
    const json& object = parsed.value();
    const std::string id = text_member(object, "publisher") + "." + text_member(object, "name");
    if (id.size() != extension_id.size() || !equals_ci(id, extension_id)) continue;
    const auto version = object.find("version");
    if (version == object.end() || !version->is_string()) continue;
    copies.push_back({folder, version->get<std::string>()});
  }
  return copies;
}

std::strong_ordering compare_dotted_versions(std::string_view a, std::string_view b) {
  const auto pa = dotted_parts(a);
  const auto pb = dotted_parts(b);
  for (std::size_t i = 0; i < std::max(pa.size(), pb.size()); ++i) {
    const std::uint64_t x = i < pa.size() ? pa[i] : 0;
    const std::uint64_t y = i < pb.size() ? pb[i] : 0;
    if (x != y) return x <=> y;
  }
  return std::strong_ordering::equal;
}

std::optional<std::string> highest_extension_version(const std::vector<ExtensionCopy>& copies) {
  std::optional<std::string> best;
  for (const auto& copy : copies) {
    if (!best || compare_dotted_versions(copy.version, *best) >= 0) best = copy.version;
  }
  return best;
}

bool has_extension_version_at_least(const std::vector<ExtensionCopy>& copies, std::string_view minimum) {
  for (const auto& copy : copies) {
    if (compare_dotted_versions(copy.version, minimum) >= 0) return true;
  }
  return false;
}

Status install_vsix_files(const AppHandle& app, const fs::path& launcher, const fs::path& package,
                          std::string_view display_name, std::string_view extension_id, std::string_view version) {
  const auto launched = vscode_install_extension(app, launcher, package, display_name);
  auto installed = vscode_list_extensions(launcher, extension_id);
  if (!installed) installed = highest_extension_version(scan_vscode_extensions(extension_id, false));
  if (!launched && installed && compare_dotted_versions(*installed, version) >= 0) return {};

  const std::string first = launched ? *launched : std::string("VS Code 返回成功，但没有检测到扩展文件");
  emit_vscode_progress(app, "install", std::string(display_name) + "未安装完成，正在切换备用安装方式…");
  if (auto unpacked = unpack_vsix_package(package, extension_id, version); !unpacked)
    return fail(first + "; 备用安装也失败：" + unpacked.error());
  if (!has_extension_version_at_least(scan_vscode_extensions(extension_id, false), version))
    return fail(std::string(display_name) + "安装后验证失败，请关闭 VS Code 后重试。");
  return {};
}

}  // namespace corvane::tools::vscode
