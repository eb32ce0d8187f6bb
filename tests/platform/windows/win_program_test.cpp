// The shipped corvane.exe, the file the installer and the portable ZIP carry: its version
// resource (the project's one version), its manifest, and that it takes nothing from the
// test-only environment.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "platform/windows/utf16.h"
#include "platform/windows/win_desktop.h"
#include "win_test_support.h"

namespace corvane::platform::win {
namespace {
namespace fs = std::filesystem;

fs::path shipped_program() {
  return fs::weakly_canonical(testing::program_folder() / widen(CORVANE_PROGRAM_FROM_TESTS));
}

// The project's version, "major.minor.patch", as four 16-bit parts (the fourth 0).
std::vector<unsigned> version_parts(const std::string& text) {
  std::vector<unsigned> parts;
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t dot = text.find('.', start);
    parts.push_back(static_cast<unsigned>(std::stoul(text.substr(start, dot - start))));
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  parts.resize(4, 0);
  return parts;
}

std::string string_value(const std::vector<char>& block, const std::wstring& name) {
  const std::wstring key = L"\\StringFileInfo\\080404b0\\" + name;
  void* value = nullptr;
  UINT length = 0;
  if (!VerQueryValueW(block.data(), key.c_str(), &value, &length) || value == nullptr) return "(missing)";
  return narrow(static_cast<const wchar_t*>(value));
}

TEST(WinProgram, CarriesTheProjectVersionAndItsNames) {
  const fs::path program = shipped_program();
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeW(program.c_str(), &ignored);
  ASSERT_GT(size, 0u) << "no version resource in " << program.string();
  std::vector<char> block(size);
  ASSERT_TRUE(GetFileVersionInfoW(program.c_str(), 0, size, block.data()));

  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  ASSERT_TRUE(VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
  ASSERT_NE(fixed, nullptr);
  EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
  const auto v = version_parts(CORVANE_VERSION);
  EXPECT_EQ(fixed->dwFileVersionMS, (v[0] << 16) | v[1]);
  EXPECT_EQ(fixed->dwFileVersionLS, (v[2] << 16) | v[3]);
  EXPECT_EQ(fixed->dwProductVersionMS, fixed->dwFileVersionMS);
  EXPECT_EQ(fixed->dwProductVersionLS, fixed->dwFileVersionLS);
  EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_APP));

  // Explorer's details and the task manager read these (Simplified Chinese, Unicode).
  EXPECT_EQ(string_value(block, L"FileVersion"), CORVANE_VERSION);
  EXPECT_EQ(string_value(block, L"ProductVersion"), CORVANE_VERSION);
  EXPECT_EQ(string_value(block, L"ProductName"), "Corvane");
  EXPECT_EQ(string_value(block, L"FileDescription"), "Corvane AI 编程环境助手");
  EXPECT_EQ(string_value(block, L"OriginalFilename"), "corvane.exe");
  EXPECT_NE(string_value(block, L"LegalCopyright").find("corvane"), std::string::npos);
}

TEST(WinProgram, ManifestAsksForLongPathsAndPerMonitorDpi) {
  const fs::path program = shipped_program();
  HMODULE module = LoadLibraryExW(program.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  ASSERT_NE(module, nullptr) << program.string();
  HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));  // RT_MANIFEST
  ASSERT_NE(found, nullptr);
  HGLOBAL loaded = LoadResource(module, found);
  ASSERT_NE(loaded, nullptr);
  const std::string manifest(static_cast<const char*>(LockResource(loaded)), SizeofResource(module, found));
  FreeLibrary(module);
  EXPECT_NE(manifest.find("<longPathAware xmlns=\"http://schemas.microsoft.com/SMI/2016/WindowsSettings\">true</longPathAware>"),
            std::string::npos)
      << manifest;
  EXPECT_NE(manifest.find(">PerMonitorV2</dpiAwareness>"), std::string::npos) << manifest;
}

// Another process of the user cannot point the shipped program at other hosts or trusted roots:
// a test build would refuse this settings file and end at once; the shipped program never reads
// it and goes on to its start (which under Wine ends at the missing WebView2 runtime).
TEST(WinProgram, IgnoresTheTestOnlyEnvironment) {
  const fs::path folder = testing::fresh_folder("test-environment");
  const fs::path settings = folder / L"settings.json";
  { std::ofstream(settings) << R"({"not a setting": true})"; }
  SetEnvironmentVariableW(L"CORVANE_AUTOMATION", L"1");
  SetEnvironmentVariableW(L"CORVANE_TEST_SETTINGS", settings.c_str());
  SetEnvironmentVariableW(widen(kNoMessageBoxVariable).c_str(), L"1");
  const auto run = testing::run_program(shipped_program(), {}, folder);
  SetEnvironmentVariableW(L"CORVANE_AUTOMATION", nullptr);
  SetEnvironmentVariableW(L"CORVANE_TEST_SETTINGS", nullptr);
  EXPECT_EQ(run.output.find("test settings"), std::string::npos) << run.output;
  EXPECT_EQ(run.output.find("not a setting"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("WebView2"), std::string::npos) << run.output;
}

}  // namespace
}  // namespace corvane::platform::win
