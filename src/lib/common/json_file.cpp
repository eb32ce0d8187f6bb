#include "lib/common/json_file.h"

#include <errno.h>
#include <fcntl.h>
#include <locale.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <system_error>

#include "lib/common/io_error.h"
#include "platform/os.h"

namespace corvane {
namespace fs = std::filesystem;

namespace {
constexpr const char* kNoHome = "无法确定当前 Windows 用户目录（USERPROFILE）";

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

std::atomic<unsigned> temp_counter{0};
}  // namespace

std::string first_string_field(const nlohmann::json& value, std::span<const std::string_view> keys) {
  if (!value.is_object()) return "";
  for (const std::string_view key : keys) {
    const auto it = value.find(key);
    if (it != value.end() && it->is_string()) return it->get<std::string>();
  }
  return "";
}

std::string first_string_field(const nlohmann::json& value, std::initializer_list<std::string_view> keys) {
  return first_string_field(value, std::span<const std::string_view>(keys.begin(), keys.size()));
}

std::optional<double> parse_float_text(std::string_view text) {
  std::string_view body = text;
  bool negative = false;
  if (!body.empty() && (body.front() == '+' || body.front() == '-')) {
    negative = body.front() == '-';
    body.remove_prefix(1);
  }
  if (iequals(body, "inf") || iequals(body, "infinity")) {
    return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
  }
  if (iequals(body, "nan")) return std::numeric_limits<double>::quiet_NaN();
  // digits [ . digits ] | . digits, then an optional exponent.
  std::size_t i = 0;
  std::size_t int_digits = 0, frac_digits = 0;
  while (i < body.size() && is_digit(body[i])) ++i, ++int_digits;
  if (i < body.size() && body[i] == '.') {
    ++i;
    while (i < body.size() && is_digit(body[i])) ++i, ++frac_digits;
  }
  if (int_digits + frac_digits == 0) return std::nullopt;
  if (i < body.size() && (body[i] == 'e' || body[i] == 'E')) {
    ++i;
    if (i < body.size() && (body[i] == '+' || body[i] == '-')) ++i;
    std::size_t exp_digits = 0;
    while (i < body.size() && is_digit(body[i])) ++i, ++exp_digits;
    if (exp_digits == 0) return std::nullopt;
  }
  if (i != body.size()) return std::nullopt;
  static locale_t c_locale = ::newlocale(LC_ALL_MASK, "C", nullptr);
  const std::string copy(text);
  return ::strtod_l(copy.c_str(), nullptr, c_locale);
}

std::optional<double> has_numeric_field(const nlohmann::json& value, std::span<const std::string_view> keys) {
  if (!value.is_object()) return std::nullopt;
  for (const std::string_view key : keys) {
    const auto it = value.find(key);
    if (it == value.end()) continue;
    if (it->is_number()) return it->get<double>();
    if (it->is_string()) {
      if (auto number = parse_float_text(it->get_ref<const std::string&>())) return number;
    }
  }
  return std::nullopt;
}

std::optional<double> has_numeric_field(const nlohmann::json& value, std::initializer_list<std::string_view> keys) {
  return has_numeric_field(value, std::span<const std::string_view>(keys.begin(), keys.size()));
}

std::optional<nlohmann::json> parse_json_string(std::string text) {
  nlohmann::json value = nlohmann::json::parse(text, nullptr, false);
  if (value.is_discarded()) return std::nullopt;
  return value;
}

Status replace_file_contents(const fs::path& path, std::string_view bytes) {
  // Write where a symbolic link points, so the link itself survives.
  fs::path target = path;
  std::error_code ec;
  if (fs::is_symlink(path, ec)) {
    const fs::path resolved = fs::weakly_canonical(path, ec);
    if (!ec) target = resolved;
  }
  struct stat existing {};
  const bool exists = ::stat(target.c_str(), &existing) == 0;
  const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
  const fs::path temp =
      folder / ("." + target.filename().string() + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(temp_counter++));
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, exists ? 0600 : 0666);
  if (fd < 0) return fail(io_error_text(errno));
  auto abandon = [&](int err) {
    ::close(fd);
    ::unlink(temp.c_str());
    return fail(io_error_text(err));
  };
  if (exists) {
    // The new file takes the old one's permission bits (and, where allowed, its owner).
    if (::fchmod(fd, existing.st_mode & 07777) != 0) return abandon(errno);
    if (::fchown(fd, existing.st_uid, existing.st_gid) != 0) {
      // Not allowed for an ordinary user when the owner differs; the bits still match.
    }
  }
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return abandon(errno);
    }
    done += static_cast<std::size_t>(n);
  }
  if (::fsync(fd) != 0) return abandon(errno);
  if (::close(fd) != 0) {
    const int err = errno;
    ::unlink(temp.c_str());
    return fail(io_error_text(err));
  }
  if (::rename(temp.c_str(), target.c_str()) != 0) {
    const int err = errno;
    ::unlink(temp.c_str());
    return fail(io_error_text(err));
  }
  // Make the rename itself durable (best effort).
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return {};
}

Status write_json_file(const fs::path& path, const nlohmann::json& value) {
  if (path.empty() || (path.has_root_path() && path.relative_path().empty())) return fail("配置目录无效");
  const fs::path parent = path.parent_path();
  if (!parent.empty()) {
    std::error_code ec;
    fs::create_directories(parent, ec);
    if (ec) return fail(io_error_text(ec));
  }
  std::string text;
  try {
    text = value.dump(2);
  } catch (const std::exception& e) {
    return fail(e.what());
  }
  return replace_file_contents(path, text);
}

Result<fs::path> home_dir() {
  std::optional<fs::path> candidate;
  const auto profile = platform::env("USERPROFILE");
  if (profile && !profile->empty()) {
    candidate = fs::path(*profile);
  } else {
    candidate = platform::known_folder(platform::KnownFolder::Profile);
  }
  if (!candidate || !candidate->is_absolute()) return fail(kNoHome);
  std::error_code ec;
  if (!fs::exists(*candidate, ec)) return fail(kNoHome);
  return *candidate;
}

}  // namespace corvane
