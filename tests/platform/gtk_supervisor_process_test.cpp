// The supervising parent as a process: a stand-in program (supervised_standin.cpp) starts as the
// program does, and each test reads how it was started and how its parent ended: the exit code
// and the ending signals go through, a crash is started again once with the notice, signals
// sent to the parent end the child, the child ends with its parent, a driven run has no parent.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/linux/gtk_supervisor.h"
#include "support/temp_env.h"

extern char** environ;

namespace corvane::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct StandinStart {
  long pid = 0;
  long parent = 0;
  bool notice = false;
  bool marker_left = false;
};

class SupervisedStandin {
 public:
  // Starts the stand-in with `steps` (one a start) and `extra` variables.
  SupervisedStandin(const testing::TempEnv& env, const std::string& steps,
                    const std::map<std::string, std::string>& extra = {})
      : log_(env.root() / "starts.log"), err_(env.root() / "stderr.txt") {
    std::map<std::string, std::string> vars;
    for (char** entry = environ; *entry != nullptr; ++entry) {
      const std::string text = *entry;
      const auto eq = text.find('=');
      if (eq != std::string::npos) vars[text.substr(0, eq)] = text.substr(eq + 1);
    }
    vars.erase("CORVANE_AUTOMATION");
    vars.erase(kSupervisorVariable);
    vars["CORVANE_TEST_STANDIN_LOG"] = log_.string();
    vars["CORVANE_TEST_STANDIN_STEPS"] = steps;
    for (const auto& [name, value] : extra) vars[name] = value;
    std::vector<std::string> texts;
    for (const auto& [name, value] : vars) texts.push_back(name + "=" + value);
    std::vector<char*> envp;
    for (auto& t : texts) envp.push_back(t.data());
    envp.push_back(nullptr);
    std::string program = CORVANE_SUPERVISED_STANDIN;
    char* argv[] = {program.data(), nullptr};
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, STDERR_FILENO, err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int error = posix_spawn(&pid_, program.c_str(), &files, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&files);
    EXPECT_EQ(error, 0) << program;
  }
  ~SupervisedStandin() {
    if (pid_ > 0 && !ended_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }

  pid_t pid() const { return pid_; }

  // How the supervising process ended.
  int wait_status() {
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    ended_ = true;
    return status;
  }

  std::vector<StandinStart> starts() const {
    std::vector<StandinStart> out;
    std::ifstream in(log_);
    for (std::string line; std::getline(in, line);) {
      std::istringstream fields(line);
      std::string word;
      StandinStart start;
      int notice = 0;
      int marker = 0;
      if (fields >> word && word == "start" && fields >> start.pid >> start.parent >> notice >> marker) {
        start.notice = notice == 1;
        start.marker_left = marker == 1;
        out.push_back(start);
      }
    }
    return out;
  }

  // The pid of the start that waits, once it waits (a state, not a pause).
  long waiting() const {
    for (auto until = std::chrono::steady_clock::now() + 60s; std::chrono::steady_clock::now() < until;) {
      std::ifstream in(log_);
      for (std::string line; std::getline(in, line);) {
        if (line.rfind("waiting ", 0) == 0) return std::stol(line.substr(8));
      }
      std::this_thread::sleep_for(10ms);
    }
    ADD_FAILURE() << "the stand-in never waited; stderr: " << standard_error();
    return 0;
  }

  std::string standard_error() const {
    std::ifstream in(err_);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
  }

 private:
  fs::path log_;
  fs::path err_;
  pid_t pid_ = -1;
  bool ended_ = false;
};

// Whether the process is gone (or only a zombie left for whoever adopted it to reap).
bool gone(long pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string all;
  if (!std::getline(stat, all)) return true;
  const auto close = all.rfind(')');
  return close != std::string::npos && close + 2 < all.size() && all[close + 2] == 'Z';
}

bool gone_soon(long pid) {
  for (auto until = std::chrono::steady_clock::now() + 60s; std::chrono::steady_clock::now() < until;) {
    if (gone(pid)) return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

TEST(SupervisedProgram, ExitCodesPassThroughAndACrashStartsTheProgramOnceMoreWithTheNotice) {
  struct Case {
    const char* steps;
    int starts;
    bool signalled;  // the parent ended by a signal (else by its exit code)
    int number;      // that signal, or that code
  };
  const std::vector<Case> cases = {
      {"exit:0", 1, false, 0},
      {"exit:101", 1, false, 101},
      {"trap,exit:0", 2, false, 0},
      {"trap,exit:7", 2, false, 7},
      // A second crash soon after the first: no third start; the parent ends by the signal.
      {"trap,trap,exit:0", 2, true, SIGTRAP},
  };
  for (const auto& c : cases) {
    testing::TempEnv env;
    SupervisedStandin standin(env, c.steps);
    const int status = standin.wait_status();
    const std::string err = standin.standard_error();
    if (c.signalled) {
      ASSERT_TRUE(WIFSIGNALED(status)) << c.steps << ": status " << status << "; stderr: " << err;
      EXPECT_EQ(WTERMSIG(status), c.number) << c.steps;
      EXPECT_NE(err.find("it is not started once more"), std::string::npos) << err;
    } else {
      ASSERT_TRUE(WIFEXITED(status)) << c.steps << ": status " << status << "; stderr: " << err;
      EXPECT_EQ(WEXITSTATUS(status), c.number) << c.steps << "; stderr: " << err;
    }
    const auto starts = standin.starts();
    ASSERT_EQ(starts.size(), static_cast<std::size_t>(c.starts)) << c.steps << "; stderr: " << err;
    for (std::size_t i = 0; i < starts.size(); ++i) {
      // Every start is the parent's child, knows whether it shows the notice, and keeps no
      // marker for what it starts itself.
      EXPECT_EQ(starts[i].parent, standin.pid()) << c.steps << ", start " << i;
      EXPECT_NE(starts[i].pid, standin.pid()) << c.steps << ", start " << i;
      EXPECT_EQ(starts[i].notice, i > 0) << c.steps << ", start " << i;
      EXPECT_FALSE(starts[i].marker_left) << c.steps << ", start " << i;
    }
    if (c.starts > 1) EXPECT_NE(err.find("it is started again with the notice"), std::string::npos) << err;
  }
}

TEST(SupervisedProgram, SignalsSentToTheParentEndTheChildAndTheParentEndsAsItDid) {
  for (int signal_number : {SIGTERM, SIGINT, SIGHUP}) {
    testing::TempEnv env;
    SupervisedStandin standin(env, "wait,exit:0");
    const long child = standin.waiting();
    ASSERT_NE(child, 0);
    ASSERT_EQ(::kill(standin.pid(), signal_number), 0);
    const int status = standin.wait_status();
    ASSERT_TRUE(WIFSIGNALED(status)) << strsignal(signal_number) << ": status " << status;
    EXPECT_EQ(WTERMSIG(status), signal_number);
    EXPECT_TRUE(gone(child)) << "the parent ended before its child";
    EXPECT_EQ(standin.starts().size(), 1u) << "an ending signal is no crash: " << standin.standard_error();
  }
}

TEST(SupervisedProgram, TheChildEndsWithItsParent) {
  testing::TempEnv env;
  SupervisedStandin standin(env, "wait");
  const long child = standin.waiting();
  ASSERT_NE(child, 0);
  ASSERT_EQ(::kill(standin.pid(), SIGKILL), 0);
  standin.wait_status();
  EXPECT_TRUE(gone_soon(child)) << "the program outlived its parent";
}

TEST(SupervisedProgram, ADrivenRunAndAForeignMarkerAreNoChildOfAParent) {
  {
    // WebDriver's session lives in the process the driver started: no parent there.
    testing::TempEnv env;
    SupervisedStandin standin(env, "exit:5", {{"CORVANE_AUTOMATION", "1"}});
    const int status = standin.wait_status();
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 5);
    const auto starts = standin.starts();
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0].pid, standin.pid());
  }
  {
    // A marker naming a process that is not this one's parent (inherited from elsewhere) starts
    // a supervised program of its own, without the notice.
    testing::TempEnv env;
    SupervisedStandin standin(env, "exit:0", {{kSupervisorVariable, "1:notice"}});
    const int status = standin.wait_status();
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    const auto starts = standin.starts();
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0].parent, standin.pid());
    EXPECT_FALSE(starts[0].notice);
    EXPECT_FALSE(starts[0].marker_left);
  }
}

}  // namespace
}  // namespace corvane::platform
