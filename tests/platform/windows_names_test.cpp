// Windows' rules for names in a path, on text alone (the same in both builds).
#include "platform/windows_names.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace corvane::platform {
namespace {

TEST(WindowsNames, ReservedDeviceNames) {
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"C:\\CON", "CON"},
      {"C:\\tools\\con\\x", "con"},
      {"D:\\nul.txt", "nul.txt"},
      {"D:/a/Aux.tar.gz", "Aux.tar.gz"},
      {"C:\\COM1", "COM1"},
      {"C:\\lpt9\\", "lpt9"},
      {"C:\\PRN \\x", "PRN "},
      {"\\\\srv\\share\\CONOUT$", "CONOUT$"},
      {"C:\\COM0", std::nullopt},
      {"C:\\COM10", std::nullopt},
      {"C:\\CONSOLE", std::nullopt},
      {"C:\\xCON", std::nullopt},
      {"C:\\tools\\nul-free", std::nullopt},
      {"C:\\", std::nullopt},
      {"C:\\..\\.", std::nullopt},
  };
  for (const auto& [path, device] : cases) EXPECT_EQ(windows_reserved_name(path), device) << path;
}

TEST(WindowsNames, TrailingDotsAndBlanksAsTheSystemMakesThem) {
  const std::pair<const char*, const char*> cases[] = {
      {"C:\\tools.", "C:\\tools"},
      {"C:\\tools. . ", "C:\\tools"},
      {"C:\\AI.\\corvane-tools", "C:\\AI\\corvane-tools"},  // a name in between loses one dot
      {"C:\\AI..\\x", "C:\\AI..\\x"},
      {"C:\\AI \\x", "C:\\AI \\x"},
      {"C:\\tools.\\", "C:\\tools\\"},
      {"D:/a b/c.d", "D:/a b/c.d"},
      {"C:\\.\\x.", "C:\\.\\x"},
      {"C:\\", "C:\\"},
      {"\\\\srv\\share\\cvn .", "\\\\srv\\share\\cvn"},
  };
  for (const auto& [path, made] : cases) EXPECT_EQ(windows_trimmed_path(path), made) << path;
}

}  // namespace
}  // namespace corvane::platform
