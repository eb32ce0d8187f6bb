// The one form of every elevated start of a downloaded file: the script copies it into a fresh
// folder of the administrators, checks the copy's digest there and runs only the copy.
#include "lib/common/elevated_copy.h"
#include "lib/common/settings.h"

#include <gtest/gtest.h>

#include "fixture.h"
#include "lib/common/path_utf8.h"
#include "lib/common/powershell.h"
#include "lib/common/text.h"
#include "platform/os.h"
#include "platform/windows_security.h"
#include "support/standin.h"

namespace corvane {
namespace {
using namespace std::chrono_literals;
using corvane::testing::place_powershell;
using nlohmann::json;

class ElevatedCopy : public corvane::testing::CommonTest {
 protected:
  std::string digest = "0123456789ABCDEF0123456789abcdef0123456789abcdef0123456789ABCDEF";
  VerifiedFile file{env_.localappdata() / "Corvane/downloads/it's-setup.exe", digest};
  // The text's offset of `part`, failing the test when it is missing.
  static std::size_t at(const std::string& text, const std::string& part) {
    const auto found = text.find(part);
    EXPECT_NE(found, std::string::npos) << part << "\nin:\n" << text;
    return found;
  }
};

// The order is the point: the administrators' folder and its access list first, a fresh
// folder inside it, the copy, its digest, and only then anything of the file; the copy goes
// away again in every case.
TEST_F(ElevatedCopy, TheScriptCopiesChecksAndRunsOnlyTheCopy) {
  auto script = elevated_verified_program_script(file, {"/S", "/D=C:\\o'k"});
  ASSERT_TRUE(script) << script.error();
  EXPECT_EQ(script_tag(*script), "corvane-elevated-verified");
  const std::string& s = *script;
  // The machine's data folder: the test's own (the program takes Windows' from the system).
  const auto program_data = machine_data_folder();
  ASSERT_TRUE(program_data);
  EXPECT_EQ(*program_data, env_.root() / "ProgramData");
  const std::string base = "'" + path_utf8(*program_data / "Corvane") + "'";
  const std::string sddl = platform::descriptor_sddl(platform::admin_only_folder_descriptor());
  const std::size_t steps[] = {
      at(s, "$corvaneBase=" + base),
      at(s, "$corvaneSource='" + path_utf8(env_.localappdata() / "Corvane/downloads/it''s-setup.exe") + "'"),
      at(s, "$corvaneDigest='" + ascii_lower(digest) + "'"),
      at(s, "[IO.FileAttributes]::ReparsePoint"),  // a link in the base's place is removed
      at(s, "SetSecurityDescriptorSddlForm('" + sddl + "')"),
      at(s, "Set-Acl -LiteralPath $corvaneBase -AclObject $corvaneAcl"),
      at(s, "$corvaneRunFolder=Join-Path $corvaneBase ('run-' + [Guid]::NewGuid().ToString('N'))"),
      at(s, "New-Item -ItemType Directory -Path $corvaneRunFolder -ErrorAction Stop"),  // never one that was there
      at(s, "Set-Acl -LiteralPath $corvaneRunFolder -AclObject $corvaneAcl"),
      at(s, "$corvaneVerified=Join-Path $corvaneRunFolder 'it''s-setup.exe'"),
      at(s, "Copy-Item -LiteralPath $corvaneSource -Destination $corvaneVerified"),
      at(s, "(Get-FileHash -Algorithm SHA256 -LiteralPath $corvaneVerified).Hash.ToLowerInvariant() -cne $corvaneDigest"),
      at(s, "exit 3 }"),
      at(s, "$arguments=@('/S','/D=C:\\o''k'); & $corvaneVerified @arguments"),
      at(s, "finally { if($corvaneRunFolder -and (Test-Path -LiteralPath $corvaneRunFolder)){ Remove-Item"),
      at(s, "exit $corvaneCode"),
  };
  for (std::size_t i = 1; i < std::size(steps); ++i) EXPECT_LT(steps[i - 1], steps[i]) << "step " << i;
  // The download itself is never started or read after the copy.
  EXPECT_EQ(s.find("& $corvaneSource"), std::string::npos);
  EXPECT_EQ(s.find("& '" + path_utf8(env_.localappdata())), std::string::npos);
  // The access list lets only the administrators and the system change what runs.
  EXPECT_EQ(platform::others_access(platform::admin_only_folder_descriptor(), ""), platform::OthersAccess::None);
}

TEST_F(ElevatedCopy, Refusals) {
  const std::string bad_digest = "安装包缺少有效的 SHA-256 校验值，未启动管理员任务";
  const std::pair<VerifiedFile, std::string> cases[] = {
      {{"C:\\d\\x.exe", ""}, bad_digest},
      {{"C:\\d\\x.exe", std::string(63, 'a')}, bad_digest},
      {{"C:\\d\\x.exe", std::string(63, 'a') + "'"}, bad_digest},
      {{std::string("C:\\d\\x\0.exe", 11), std::string(64, 'a')}, "文本含有空字符，无法传给 PowerShell"},
  };
  for (const auto& [f, error] : cases) {
    auto script = elevated_verified_program_script(f, {});
    ASSERT_FALSE(script) << ::testing::PrintToString(f.sha256);
    EXPECT_EQ(script.error(), error);
  }
  // No machine data folder: nothing to copy into (Windows' own comes from the system).
  if (platform::is_windows()) return;
  settings().common.test_machine_data.clear();
  for (const char* name : {"ProgramData", "HOME"}) env_.set(name, std::nullopt);
  env_.set("XDG_DATA_HOME", "relative");
  auto script = elevated_verified_program_script(file, {});
  ASSERT_FALSE(script);
  EXPECT_EQ(script.error(), kNoProgramDataText);
}

// What the stand-in PowerShell receives: the elevation launcher carrying exactly that script,
// and the exit code of the elevated run answered as is.
TEST_F(ElevatedCopy, TheLauncherCarriesTheScriptAndAnswersItsCode) {
  auto ps = place_powershell(env_, {{"rules", {{{"script", "corvane-elevate"}, {"exit", 3}}}}});
  auto code = run_elevated_verified(file, {"/S"}, 10s, "Clash Verge");
  ASSERT_TRUE(code) << code.error();
  EXPECT_EQ(*code, 3u);
  std::vector<corvane::testing::StandinCall> calls;
  for (auto& c : ps.calls()) {
    if (c.script_name == "corvane-elevate") calls.push_back(c);
  }
  ASSERT_EQ(calls.size(), 1u);
  const auto call = calls.at(0);
  EXPECT_EQ(call.script_name, "corvane-elevate");
  const auto inner = elevated_verified_program_script(file, {"/S"});
  EXPECT_EQ(call.script, *elevated_outer_script(*inner));
  EXPECT_NE(call.script.find("'" + encode_powershell_command(*inner) + "'"), std::string::npos);

  const std::size_t before = ps.call_count();
  auto refused = run_elevated_verified(VerifiedFile{file.path, ""}, {"/S"}, 10s, "Clash Verge");
  EXPECT_FALSE(refused);
  EXPECT_EQ(ps.call_count(), before);  // nothing started
}

}  // namespace
}  // namespace corvane
