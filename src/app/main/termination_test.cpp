// The program, ended by the session, saves what closing its window saves and exits normally.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

// The signals the process catches, from /proc: bit n-1 stands for signal n.
unsigned long long CaughtSignals(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("SigCgt:", 0) == 0) return std::stoull(line.substr(7), nullptr, 16);
  return 0;
}

template <typename F>
bool Within(std::chrono::milliseconds limit, F done) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

std::string SettingsText(const fs::path& dir) {
  std::string all;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    if (entry.path().extension() != ".ini") continue;
    std::ifstream in(entry.path());
    std::stringstream text;
    text << in.rdbuf();
    all += text.str();
  }
  return all;
}

TEST(SessionEnd, SignalsCloseTheWindowAndSaveItsState) {
  const char* binDir = std::getenv("TRALBEX_BIN_DIR");
  ASSERT_NE(binDir, nullptr);
  const std::string program = std::string(binDir) + "/tralbex";
  for (int signo : {SIGTERM, SIGHUP, SIGINT}) {
    SCOPED_TRACE(strsignal(signo));
    char templ[] = "/tmp/tralbex-session-XXXXXX";
    ASSERT_NE(mkdtemp(templ), nullptr);
    const fs::path home = templ;
    // Its own settings folder, and no display: the window lives offscreen.
    std::vector<std::string> env = {"HOME=" + home.string(), "XDG_CONFIG_HOME=" + home.string(),
                                    "XDG_RUNTIME_DIR=" + home.string(), "QT_QPA_PLATFORM=offscreen"};
    for (char** e = environ; *e; ++e) {
      std::string_view v(*e);
      if (v.rfind("HOME=", 0) && v.rfind("XDG_", 0) && v.rfind("QT_QPA_PLATFORM=", 0)) env.emplace_back(v);
    }
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string arg0 = program;
    char* argv[] = {arg0.data(), nullptr};
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, envp.data()), 0);

    const unsigned long long bit = 1ull << (signo - 1);
    EXPECT_TRUE(Within(std::chrono::seconds(20), [&] { return (CaughtSignals(pid) & bit) != 0; }));
    kill(pid, signo);
    int status = -1;
    bool ended = Within(std::chrono::seconds(20), [&] { return waitpid(pid, &status, WNOHANG) == pid; });
    if (!ended) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
    }
    ASSERT_TRUE(ended);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    const std::string settings = SettingsText(home);
    EXPECT_NE(settings.find("ActiveTool=14"), std::string::npos) << settings;
    EXPECT_NE(settings.find("wp.showCmd=1"), std::string::npos) << settings;
    fs::remove_all(home);
  }
}

}  // namespace
