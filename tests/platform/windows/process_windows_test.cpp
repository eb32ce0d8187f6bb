// The process seam's Windows form against real Windows children (run under Wine): the
// command line a child's C runtime reads back, the cmd.exe road of batch files, pipes both
// ways, 32-bit exit codes and a time-out ending the whole tree.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <winsock2.h>
#include <mstcpip.h>
#include <windows.h>
#include <objbase.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/elevated_process.h"
#include "platform/process.h"
#include "platform/socket.h"
#include "platform/windows/process_handle.h"
#include "platform/windows/socket_pair.h"

namespace corvane::platform {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

fs::path child_program() { return CORVANE_ARGV_CHILD; }

// A fresh folder for one test under the run's temporary folder.
fs::path test_folder(const std::string& name) {
  const char* base = std::getenv("CORVANE_TEST_TMP");
  fs::path folder = (base != nullptr && *base != '\0' ? fs::path(base) : fs::temp_directory_path()) /
                    ("process-" + name + "-" + std::to_string(::GetCurrentProcessId()));
  fs::remove_all(folder);
  fs::create_directories(folder);
  return folder;
}

struct Finished {
  std::uint32_t exit_code = 0;
  std::string out;
  std::string err;
};

// Runs the child to its end, writing `input`, reading both pipes (bounded by a generous
// number of steps so a fault cannot hang the suite).
Finished run(const SpawnSpec& spec, const std::string& input = {}) {
  ChildProcess child;
  Finished f;
  const std::error_code ec = spawn(spec, child);
  EXPECT_FALSE(ec) << ec.message();
  if (ec) return f;
  std::size_t written = 0;
  if (input.empty()) close_pipe(child, ChildStream::In);
  for (int i = 0; i < 20000 && (pipe_open(child, ChildStream::Out) || pipe_open(child, ChildStream::Err)); ++i) {
    wait_pipes(child, 50ms);
    if (pipe_open(child, ChildStream::In)) {
      const auto n = write_available(child, std::string_view(input).substr(written));
      if (!n) ADD_FAILURE() << "the input pipe broke";
      written += n.value_or(0);
      if (written >= input.size()) close_pipe(child, ChildStream::In);
    }
    if (pipe_open(child, ChildStream::Out)) (void)read_available(child, ChildStream::Out, f.out, 1 << 20);
    if (pipe_open(child, ChildStream::Err)) (void)read_available(child, ChildStream::Err, f.err, 1 << 20);
  }
  EXPECT_FALSE(wait(child, f.exit_code));
  return f;
}

std::vector<std::string> split_nul(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\0') {
      out.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  return out;
}

const std::vector<std::vector<std::string>> kAwkwardArguments = {
    {"plain", "two words", ""},
    {"say \"hi\"", "a\"b", "\"", "\"\""},
    {"C:\\dir with space\\", "C:\\dir\\", "x\\\\\"y", "\\\\server\\share\\"},
    {"100%", "%PATH%", "a^b", "^", "tab\there"},
    {"中文 路径", "配置", "C:\\用户\\文件 夹\\"},
};

TEST(WindowsProcess, ChildReadsBackEveryArgumentExactly) {
  for (const auto& args : kAwkwardArguments) {
    SpawnSpec spec;
    spec.program = child_program().string();
    spec.args = {"print"};
    spec.args.insert(spec.args.end(), args.begin(), args.end());
    spec.creation_flags = 0x08000000;  // CREATE_NO_WINDOW
    const Finished f = run(spec);
    EXPECT_EQ(f.exit_code, 0u);
    EXPECT_EQ(split_nul(f.out), args) << windows_command_line(spec.args);
  }
}

TEST(WindowsProcess, BatchFileThroughCmdKeepsItsArguments) {
  const fs::path folder = test_folder("batch");
  const fs::path batch = folder / "tool.cmd";
  std::ofstream(batch, std::ios::binary) << "@\"" << child_program().string() << "\" print %*\r\n@exit /b %ERRORLEVEL%\r\n";
  // What the runner lets through to cmd.exe: no '"', '%', '^', '!' or line breaks.
  const std::vector<std::vector<std::string>> cases = {
      {"install", "-g", "@scope/pkg"},
      {"two words", "", "a&b", "(x)", "p|q"},
      {"C:\\dir with space\\file.txt", "--registry=https://127.0.0.1:1/a?b=c&d=e"},
      {"中文", "路径 带空格"},
  };
  for (const auto& args : cases) {
    SpawnSpec spec;
    spec.program = "cmd.exe";
    spec.args = {"/d", "/c", "call", batch.string()};
    spec.args.insert(spec.args.end(), args.begin(), args.end());
    spec.creation_flags = 0x08000000;
    const Finished f = run(spec);
    EXPECT_EQ(f.exit_code, 0u) << f.err;
    EXPECT_EQ(split_nul(f.out), args) << windows_command_line(spec.args, true);
  }
}

TEST(WindowsProcess, PipesBothWaysAndFullExitCodes) {
  SpawnSpec echo;
  echo.program = child_program().string();
  echo.args = {"echo"};
  echo.stdin_mode = Stdio::Pipe;
  std::string input(300 * 1024, 'i');
  for (std::size_t i = 0; i < input.size(); i += 997) input[i] = static_cast<char>('a' + i % 26);
  const Finished f = run(echo, input);
  EXPECT_EQ(f.out, input);

  SpawnSpec code;
  code.program = child_program().string();
  code.args = {"exit", "3221225477"};  // 0xC0000005, as a crashed program reports it
  EXPECT_EQ(run(code).exit_code, 0xC0000005u);
}

TEST(WindowsProcess, MissingProgramIsTheSystemsError) {
  SpawnSpec spec;
  spec.program = (test_folder("missing") / "nothing.exe").string();
  ChildProcess child;
  const std::error_code ec = spawn(spec, child);
  EXPECT_EQ(ec.value(), 2);  // ERROR_FILE_NOT_FOUND
  EXPECT_FALSE(child.started());
}

TEST(WindowsProcess, KillTreeEndsAGrandchildWhoseParentLivesOnOrNot) {
  const fs::path folder = test_folder("tree");
  const fs::path pid_file = folder / "grandchild.pid";
  SpawnSpec spec;
  spec.program = child_program().string();
  spec.args = {"tree", pid_file.string()};
  spec.stdout_mode = spec.stderr_mode = Stdio::Null;
  spec.creation_flags = 0x08000000;
  ChildProcess child;
  ASSERT_FALSE(spawn(spec, child));
  std::string text;
  for (int i = 0; i < 1000 && text.empty(); ++i) {
    std::this_thread::sleep_for(20ms);
    std::ifstream in(pid_file);
    std::getline(in, text);
  }
  ASSERT_FALSE(text.empty()) << "the child never started its grandchild";
  const std::uint64_t grandchild = std::stoull(text);
  ASSERT_TRUE(process_alive(grandchild));
  ASSERT_TRUE(process_alive(child.id()));

  kill_tree(child);
  std::uint32_t code = 0;
  ASSERT_FALSE(wait(child, code));
  for (int i = 0; i < 500 && process_alive(grandchild); ++i) std::this_thread::sleep_for(10ms);
  EXPECT_FALSE(process_alive(grandchild));
  EXPECT_FALSE(process_alive(child.id()));
}

// A standard-stream pipe's name tells nothing a program could guess (no process id, no count,
// no time): 128 random bits; its list admits this account alone, with no inherited entry.
TEST(WindowsProcess, StdioPipesHaveRandomNamesAndOneAccount) {
  std::array<unsigned char, 16> a{};
  std::array<unsigned char, 16> b{};
  for (std::size_t i = 0; i < a.size(); ++i) {
    a[i] = static_cast<unsigned char>(i * 17);
    b[i] = static_cast<unsigned char>(255 - i);
  }
  EXPECT_EQ(win::stdio_pipe_name(a), L"\\\\.\\pipe\\corvane-stdio-00112233445566778899aabbccddeeff");
  EXPECT_NE(win::stdio_pipe_name(a), win::stdio_pipe_name(b));
  EXPECT_EQ(win::stdio_pipe_sddl(L"S-1-5-21-1-2-3-1001"), L"D:P(A;;GA;;;S-1-5-21-1-2-3-1001)");
  // Children still get their streams through such pipes.
  SpawnSpec spec;
  spec.program = child_program().string();
  spec.args = {"print", "ok"};
  const Finished f = run(spec);
  EXPECT_EQ(f.out, std::string("ok\0", 3));
}

// Any local program may connect to the pair's listener before the pair's own end does: that
// stranger is closed, never taken as the other end.
TEST(WindowsSocketPair, AcceptsOnlyItsOwnOtherEnd) {
  Socket stranger;
  Socket first;
  Socket second;
  ASSERT_FALSE(win::socket_pair_with(first, second, [&](std::uint16_t port) {
    ASSERT_FALSE(connect_loopback(port, 5s, stranger));
  }));
  ASSERT_TRUE(stranger.valid());
  std::size_t sent = 0;
  ASSERT_FALSE(send_some(first, "x", 1, false, sent));
  ASSERT_EQ(sent, 1u);
  ASSERT_FALSE(set_timeouts(second, 5s));
  char byte = 0;
  std::size_t got = 0;
  ASSERT_FALSE(receive(second, &byte, 1, false, got));
  EXPECT_EQ(got, 1u);
  EXPECT_EQ(byte, 'x');
  // The stranger's connection was closed: it reads the end, never the pair's byte.
  ASSERT_FALSE(set_timeouts(stranger, 5s));
  got = 0;
  const std::error_code ended = receive(stranger, &byte, 1, false, got);
  EXPECT_EQ(got, 0u) << ended.message();
  close_socket(stranger);
  close_socket(first);
  close_socket(second);
}

// ShellExecuteExW runs with COM in a single-threaded apartment, as Microsoft's page for it asks,
// whatever the calling thread has (here a thread of the multithreaded apartment, and one
// without COM).
TEST(WindowsElevatedStart, ShellExecuteRunsWithComInitialised) {
  std::vector<HRESULT> seen;
  std::vector<APTTYPE> apartments;
  std::wstring verb;
  win::set_shell_execute_for_tests([&](SHELLEXECUTEINFOW* info) {
    APTTYPE type{};
    APTTYPEQUALIFIER qualifier{};
    seen.push_back(CoGetApartmentType(&type, &qualifier));
    apartments.push_back(type);
    verb = info->lpVerb;
    info->hProcess = nullptr;
    return TRUE;
  });
  for (bool mta : {true, false}) {
    std::thread caller([&] {
      const HRESULT com = mta ? CoInitializeEx(nullptr, COINIT_MULTITHREADED) : E_FAIL;
      const ElevatedStart start = start_elevated("C:\\x\\setup.exe", "/S");
      EXPECT_EQ(start.error, 0u);
      EXPECT_FALSE(start.has_process);
      if (SUCCEEDED(com)) CoUninitialize();
    });
    caller.join();
  }
  win::set_shell_execute_for_tests({});
  ASSERT_EQ(seen.size(), 2u);
  for (std::size_t i = 0; i < seen.size(); ++i) {
    EXPECT_EQ(seen[i], S_OK) << i;
    EXPECT_TRUE(apartments[i] == APTTYPE_STA || apartments[i] == APTTYPE_MAINSTA) << i << ": " << apartments[i];
  }
  EXPECT_EQ(verb, L"runas");
}

// A closed loopback port is refused on its first answer: no SYN is sent again (Windows would
// otherwise retry for about a second, which Wine does not model; the setting is what shows).
TEST(WindowsSocket, ClosedLoopbackPortIsRefusedAtOnce) {
  const TCP_INITIAL_RTO_PARAMETERS rto = win::loopback_connect_rto();
  EXPECT_EQ(rto.MaxSynRetransmissions, TCP_INITIAL_RTO_NO_SYN_RETRANSMISSIONS);
  EXPECT_EQ(rto.Rtt, TCP_INITIAL_RTO_UNSPECIFIED_RTT);
  Socket listener;
  ASSERT_FALSE(listen_loopback(0, 1, listener));
  std::uint16_t port = 0;
  ASSERT_FALSE(local_port(listener, port));
  close_socket(listener);
  Socket refused;
  const std::error_code ec = connect_loopback(port, 5s, refused);
  EXPECT_EQ(ec.value(), WSAECONNREFUSED) << ec.message();
  EXPECT_FALSE(refused.valid());
}

// The job holds every descendant: a grandchild asking to leave it (CREATE_BREAKAWAY_FROM_JOB)
// is refused, so a time-out's tree kill reaches it too.
TEST(WindowsProcess, NoDescendantBreaksAwayFromTheJob) {
  SpawnSpec spec;
  spec.program = child_program().string();
  spec.args = {"breakaway"};
  spec.stdout_mode = spec.stderr_mode = Stdio::Null;
  spec.creation_flags = 0x08000000;
  ChildProcess child;
  ASSERT_FALSE(spawn(spec, child));
  std::uint32_t code = 0;
  ASSERT_FALSE(wait(child, code));
  EXPECT_EQ(code, 11u) << "10: the grandchild left the job";
}

TEST(WindowsProcess, ProgramsComeFromTheSearchPathOrTheSystemFolder) {
  // A bare name: the system folder, then the child's PATH ("found" gets ".exe"), never the
  // working folder.
  const fs::path folder = test_folder("search");
  fs::copy_file(child_program(), folder / "found.exe");
  SpawnSpec spec;
  spec.program = "found";
  spec.args = {"print", "yes"};
  spec.env = {{"PATH", folder.string()}};
  EXPECT_EQ(split_nul(run(spec).out), std::vector<std::string>{"yes"});

  SpawnSpec planted;
  planted.program = "found.exe";
  planted.env = {{"PATH", (folder / "empty").string()}};
  planted.working_dir = folder;
  ChildProcess child;
  EXPECT_EQ(spawn(planted, child).value(), 2) << "a program in the working folder was started";

  // A cmd.exe planted on the search path loses to the system's own.
  fs::copy_file(child_program(), folder / "cmd.exe");
  SpawnSpec shell;
  shell.program = "cmd.exe";
  shell.args = {"/d", "/c", "exit", "7"};
  shell.env = {{"PATH", folder.string()}};
  EXPECT_EQ(run(shell).exit_code, 7u) << "the planted cmd.exe ran";
  ASSERT_TRUE(system_folder());
  EXPECT_TRUE(fs::exists(*system_folder() / "cmd.exe"));
}

}  // namespace
}  // namespace corvane::platform
