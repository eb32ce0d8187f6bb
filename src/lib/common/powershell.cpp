#include "lib/common/powershell.h"

#include "lib/common/elevated_copy.h"
#include "lib/common/path_utf8.h"
#include "lib/common/settings.h"
#include "lib/common/text.h"

namespace corvane {
namespace fs = std::filesystem;

std::string tagged_script(std::string_view name, std::string_view body) {
  std::string out = "<# ";
  out += name;
  out += " #>";
  out += body;
  return out;
}

namespace {
// Offsets of a leading tag: [begin of "<#", end after "#>"), or none.
bool find_tag(std::string_view script, std::size_t& begin, std::size_t& end) {
  std::size_t i = 0;
  while (i < script.size() && (script[i] == ' ' || script[i] == '\t' || script[i] == '\r' || script[i] == '\n')) ++i;
  // A UTF-8 byte-order mark may stand before it.
  if (script.substr(i, 3) == "\xEF\xBB\xBF") i += 3;
  if (script.substr(i, 2) != "<#") return false;
  const std::size_t close = script.find("#>", i + 2);
  if (close == std::string_view::npos) return false;
  begin = i;
  end = close + 2;
  return true;
}
}  // namespace

std::string script_tag(std::string_view script) {
  std::size_t b = 0, e = 0;
  if (!find_tag(script, b, e)) return "";
  return trim(script.substr(b + 2, e - b - 4));
}

std::string strip_script_tag(std::string_view script) {
  std::size_t b = 0, e = 0;
  if (!find_tag(script, b, e)) return std::string(script);
  return std::string(script.substr(e));
}

Result<std::string> ps_quote(std::string_view text) {
  if (text.find('\0') != std::string_view::npos) return fail("文本含有空字符，无法传给 PowerShell");
  const std::string clean = utf8_lossy(text);
  std::string out = "'";
  for (std::size_t i = 0; i < clean.size(); ++i) {
    const char c = clean[i];
    if (c == '\'') {
      out += "''";
      continue;
    }
    // U+2018..U+201B (E2 80 98..9B) also end a single-quoted string in PowerShell.
    if (static_cast<unsigned char>(c) == 0xE2 && i + 2 < clean.size() && static_cast<unsigned char>(clean[i + 1]) == 0x80 &&
        static_cast<unsigned char>(clean[i + 2]) >= 0x98 && static_cast<unsigned char>(clean[i + 2]) <= 0x9B) {
      const std::string quote = clean.substr(i, 3);
      out += quote + quote;
      i += 2;
      continue;
    }
    out.push_back(c);
  }
  out += "'";
  return out;
}

Result<std::string> ps_quote(const fs::path& path) { return ps_quote(std::string_view(path_utf8(path))); }

std::string encode_powershell_command(std::string_view script) { return base64_encode(utf8_to_utf16le(script)); }

Result<std::string> run_powershell_encoded(std::string_view script, std::chrono::milliseconds limit,
                                           const RunOptions& options) {
  const std::vector<std::string> args = {"-NoProfile", "-NonInteractive", "-ExecutionPolicy", "Bypass",
                                         "-EncodedCommand", encode_powershell_command(script)};
  const RunResult result = run_command_with_timeout(powershell_exe(), args, limit, options);
  if (!result) return fail("无法运行网络检查：" + result.error());
  OutputText text = output_text(result.value());
  if (result->exit_code == 0) return std::move(text.out);
  return fail(text.err.empty() ? std::move(text.out) : std::move(text.err));
}

Result<std::string> elevated_inner_script(const fs::path& program, const std::vector<std::string>& args) {
  auto p = ps_quote(program);
  if (!p) return fail(p.error());
  std::string a;
  for (std::size_t i = 0; i < args.size(); ++i) {
    auto q = ps_quote(std::string_view(args[i]));
    if (!q) return fail(q.error());
    if (i > 0) a += ",";
    a += *q;
  }
  return tagged_script("corvane-elevated-program",
                       "$ErrorActionPreference='Stop'; $program=" + *p + "; $arguments=@(" + a +
                           "); try { & $program @arguments; if($null -eq $LASTEXITCODE){exit 0}else{exit $LASTEXITCODE} } "
                           "catch { Write-Error ($_ | Out-String); exit 1 }");
}

Result<std::string> elevated_outer_script(std::string_view inner_script) {
  auto q = ps_quote(powershell_exe());
  if (!q) return fail(q.error());
  const std::string e = encode_powershell_command(inner_script);
  return tagged_script("corvane-elevate",
                       "try { $process=Start-Process -FilePath " + *q +
                           " -Verb RunAs -Wait -PassThru -ArgumentList "
                           "@('-NoProfile','-NonInteractive','-ExecutionPolicy','Bypass','-EncodedCommand','" +
                           e +
                           "'); exit $process.ExitCode } catch { if($_.Exception.NativeErrorCode -eq 1223){exit 1223}; "
                           "Write-Error ($_ | Out-String); exit 1 }");
}

Result<std::uint32_t> run_elevated(const fs::path& program, const std::vector<std::string>& args,
                                   std::chrono::milliseconds limit, std::string_view label) {
  auto inner = elevated_inner_script(program, args);
  if (!inner) return fail(inner.error());
  return run_elevated_script(*inner, limit, label);
}

std::string file_product_version(const fs::path& path) {
  auto q = ps_quote(path);
  if (!q) return "";
  const std::string script = tagged_script(
      "corvane-product-version", "$item=Get-Item -LiteralPath " + *q +
                                     " -ErrorAction Stop; $v=$item.VersionInfo.ProductVersion; if(!$v){$v=$item.VersionInfo."
                                     "FileVersion}; Write-Output $v");
  const RunResult result = run_command_with_timeout(powershell_exe(), {"-NoProfile", "-NonInteractive", "-Command", script},
                                                    settings().common.product_version_limit);
  if (!result || result->exit_code != 0) return "";
  return trim(output_text(result.value()).out);
}

}  // namespace corvane
