// The extended-length form of Windows paths, on fixed inputs (Microsoft's "Maximum Path Length
// Limitation" and "Naming Files, Paths, and Namespaces").
#include "platform/windows_long_path.h"

#include <gtest/gtest.h>

#include <string>

namespace corvane::platform {
namespace {

// `count` names of ten characters each, joined by '\': 11 * count - 1 characters.
std::wstring names(int count, const std::wstring& separator = L"\\") {
  std::wstring out;
  for (int i = 0; i < count; ++i) {
    if (i > 0) out += separator;
    out += L"folder" + std::to_wstring(1000 + i);
  }
  return out;
}

std::string shown(const std::wstring& text) { return std::string(text.begin(), text.end()); }

TEST(WindowsLongPath, AbsolutePathsPastTheLimitTakeTheExtendedForm) {
  const std::wstring deep = names(30);  // 329 characters
  struct Case {
    const char* name;
    std::wstring path;
    std::wstring expected;
  };
  const std::vector<Case> cases = {
      {"drive path", L"C:\\" + deep, L"\\\\?\\C:\\" + deep},
      {"forward slashes", L"d:/" + names(30, L"/"), L"\\\\?\\d:\\" + deep},
      {"mixed and repeated separators", L"C:\\\\" + names(15, L"/") + L"//\\" + names(15, L"\\\\"),
       L"\\\\?\\C:\\" + names(15) + L"\\" + names(15)},
      {"'.' and '..' resolved", L"C:\\" + names(15) + L"\\.\\gone\\..\\" + names(15),
       L"\\\\?\\C:\\" + names(15) + L"\\" + names(15)},
      {"'..' never above the drive", L"C:\\..\\..\\" + deep, L"\\\\?\\C:\\" + deep},
      {"a trailing separator stays", L"C:\\" + deep + L"\\", L"\\\\?\\C:\\" + deep + L"\\"},
      {"names trimmed as the system trims them", L"C:\\" + deep + L"\\name.\\x..y\\file. . ",
       L"\\\\?\\C:\\" + deep + L"\\name\\x..y\\file"},
      {"UNC path", L"\\\\server\\share\\" + deep, L"\\\\?\\UNC\\server\\share\\" + deep},
      {"UNC path with forward slashes", L"//server/share/" + names(30, L"/"), L"\\\\?\\UNC\\server\\share\\" + deep},
      {"'..' never above the share", L"\\\\server\\share\\..\\" + deep, L"\\\\?\\UNC\\server\\share\\" + deep},
  };
  for (const auto& c : cases) EXPECT_EQ(shown(extended_length_path(c.path)), shown(c.expected)) << c.name;
}

TEST(WindowsLongPath, OtherPathsStayAsTheyAre) {
  const std::wstring deep = names(30);
  const std::vector<std::pair<const char*, std::wstring>> cases = {
      {"short drive path", L"C:\\Users\\me\\cvn\\NodeJS\\node.exe"},
      {"short path with forward slashes and '..'", L"C:/Users/me/../cvn/./x"},
      {"short UNC path", L"\\\\server\\share\\tools"},
      {"already extended", L"\\\\?\\C:\\" + deep},
      {"already extended UNC", L"\\\\?\\UNC\\server\\share\\" + deep},
      {"device path", L"\\\\.\\pipe\\" + deep},
      {"relative", deep},
      {"relative with '..'", L"..\\" + deep},
      {"rooted without a drive", L"\\" + deep},
      {"relative to a drive's current folder", L"C:" + deep},
      {"a server without a share", L"\\\\" + std::wstring(300, L's')},
      {"empty", L""},
      {"long, but short once normalised", L"C:\\" + names(10) + L"\\" + std::wstring(200, L'.') + L"\\..\\x"},
  };
  for (const auto& [name, path] : cases) EXPECT_EQ(shown(extended_length_path(path)), shown(path)) << name;
}

// The limit is the ordinary form's length once normalised (the prefix not counted): the
// longest path a folder may have and still take an 8.3 name below it.
TEST(WindowsLongPath, TheLimitIsWhereAFolderCanNoLongerBeMade) {
  EXPECT_EQ(kShortPathLimit, 247u);
  const std::wstring at_limit = L"C:\\" + std::wstring(kShortPathLimit - 3, L'a');
  ASSERT_EQ(at_limit.size(), kShortPathLimit);
  EXPECT_EQ(shown(extended_length_path(at_limit)), shown(at_limit));
  EXPECT_EQ(shown(extended_length_path(at_limit + L"b")), shown(L"\\\\?\\" + at_limit + L"b"));
  // A UNC path's ordinary form counts from its two leading separators.
  const std::wstring unc_at_limit = L"\\\\s\\t\\" + std::wstring(kShortPathLimit - 6, L'a');
  ASSERT_EQ(unc_at_limit.size(), kShortPathLimit);
  EXPECT_EQ(shown(extended_length_path(unc_at_limit)), shown(unc_at_limit));
  EXPECT_EQ(shown(extended_length_path(unc_at_limit + L"b")),
            shown(L"\\\\?\\UNC\\s\\t\\" + std::wstring(kShortPathLimit - 6, L'a') + L"b"));
}

}  // namespace
}  // namespace corvane::platform
