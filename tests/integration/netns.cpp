#include "netns.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sched.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

namespace tralbex::testing {

namespace fs = std::filesystem;

namespace {

std::atomic<int> gCounter{0};

// Forks and execs argv with stdout/stderr into the pipe (or a file); returns the pid.
pid_t StartProcess(const std::vector<std::string>& argv, int outFd) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    setpgid(0, 0);
    int devnull = open("/dev/null", O_RDONLY);
    if (devnull >= 0) dup2(devnull, 0);
    if (outFd >= 0) {
      dup2(outFd, 1);
      dup2(outFd, 2);
    }
    execvp(args[0], args.data());
    _exit(127);
  }
  return pid;
}

RunResult RunArgv(const std::vector<std::string>& argv, int timeoutSeconds) {
  RunResult r;
  int pipefd[2];
  if (pipe2(pipefd, O_CLOEXEC) != 0) return r;
  pid_t pid = StartProcess(argv, pipefd[1]);
  close(pipefd[1]);
  if (pid < 0) {
    close(pipefd[0]);
    return r;
  }
  fcntl(pipefd[0], F_SETFL, O_NONBLOCK);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
  int status = 0;
  bool done = false;
  char buf[4096];
  while (!done) {
    ssize_t n;
    while ((n = read(pipefd[0], buf, sizeof buf)) > 0) r.output.append(buf, static_cast<std::size_t>(n));
    pid_t w = waitpid(pid, &status, WNOHANG);
    if (w == pid) {
      done = true;
      break;
    }
    if (std::chrono::steady_clock::now() > deadline) {
      kill(-pid, SIGKILL);
      waitpid(pid, &status, 0);
      r.timedOut = true;
      close(pipefd[0]);
      return r;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ssize_t n;
  while ((n = read(pipefd[0], buf, sizeof buf)) > 0) r.output.append(buf, static_cast<std::size_t>(n));
  close(pipefd[0]);
  if (WIFEXITED(status)) r.status = WEXITSTATUS(status);
  else if (WIFSIGNALED(status)) r.status = 128 + WTERMSIG(status);
  return r;
}

void StopPid(pid_t pid) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  for (int i = 0; i < 100; ++i) {  // up to 2 s for a clean exit
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

}  // namespace

std::string FindProgram(std::string_view name) {
  if (name.find('/') != std::string_view::npos) return access(std::string(name).c_str(), X_OK) == 0 ? std::string(name) : "";
  std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
  path += ":/usr/sbin:/sbin:/usr/bin:/bin";
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find(':', start);
    if (end == std::string::npos) end = path.size();
    std::string dir = path.substr(start, end - start);
    if (!dir.empty()) {
      std::string full = dir + "/" + std::string(name);
      if (access(full.c_str(), X_OK) == 0) return full;
    }
    start = end + 1;
  }
  return {};
}

bool NetnsAvailable(std::string* why) {
  static const std::pair<bool, std::string> answer = [] {
    if (geteuid() != 0) return std::make_pair(false, std::string("not root"));
    if (FindProgram("ip").empty()) return std::make_pair(false, std::string("iproute2's ip is missing"));
    std::string probe = "tbxprobe" + std::to_string(getpid());
    RunResult add = RunArgv({"ip", "netns", "add", probe}, 20);
    if (add.status != 0) return std::make_pair(false, "ip netns add failed: " + add.output);
    RunArgv({"ip", "netns", "del", probe}, 20);
    return std::make_pair(true, std::string());
  }();
  if (why) *why = answer.second;
  return answer.first;
}

TempDir::TempDir(std::string_view tag) {
  std::string templ = "/tmp/" + std::string(tag) + "-XXXXXX";
  std::vector<char> buf(templ.begin(), templ.end());
  buf.push_back('\0');
  if (mkdtemp(buf.data())) path_ = buf.data();
  chmod(path_.c_str(), 0755);
}

TempDir::~TempDir() {
  if (path_.empty()) return;
  std::error_code ec;
  fs::remove_all(path_, ec);
}

std::string TempDir::Write(std::string_view name, std::string_view content) const {
  std::string full = path_ + "/" + std::string(name);
  fs::create_directories(fs::path(full).parent_path());
  std::ofstream(full, std::ios::binary) << content;
  return full;
}

std::string BinDir() {
  const char* dir = std::getenv("TRALBEX_BIN_DIR");
  return dir ? dir : "build/bin";
}

RunResult Run(const std::vector<std::string>& argv, int timeoutSeconds) { return RunArgv(argv, timeoutSeconds); }

Netns::Netns(std::string_view tag) {
  name_ = "tbx-" + std::string(tag.substr(0, 10)) + "-" + std::to_string(getpid()) + "-" +
          std::to_string(gCounter.fetch_add(1));
  RunResult add = RunArgv({"ip", "netns", "add", name_}, 20);
  if (add.status != 0) {
    error_ = "ip netns add " + name_ + ": " + add.output;
    return;
  }
  ok_ = true;
  std::error_code ec;
  fs::create_directories("/etc/netns/" + name_, ec);
  // Until a test writes its own, commands inside see a hosts file that knows loopback and this
  // machine's name (as a Debian host's own file does) and a resolv.conf with no server, so nothing
  // asks the host's resolver and the own-name lookup never turns into a DNS query.
  char self[256] = {};
  gethostname(self, sizeof self - 1);
  WriteHosts(std::string("127.0.0.1\tlocalhost\n127.0.1.1\t") + self + "\n");
  WriteResolvConf("# no name server\n");
  Exec({"ip", "link", "set", "lo", "up"});
  Sh("echo '0 2147483647' > /proc/sys/net/ipv4/ping_group_range");
}

Netns::~Netns() {
  for (pid_t pid : spawned_) StopPid(pid);
  if (ok_) RunArgv({"ip", "netns", "del", name_}, 20);
  std::error_code ec;
  fs::remove_all("/etc/netns/" + name_, ec);
}

RunResult Netns::Exec(const std::vector<std::string>& argv, int timeoutSeconds) const {
  std::vector<std::string> full = {"ip", "netns", "exec", name_};
  full.insert(full.end(), argv.begin(), argv.end());
  return RunArgv(full, timeoutSeconds);
}

RunResult Netns::Sh(const std::string& script, int timeoutSeconds) const {
  return Exec({"sh", "-c", script}, timeoutSeconds);
}

pid_t Netns::Spawn(const std::vector<std::string>& argv, const std::string& logPath) {
  std::vector<std::string> full = {"ip", "netns", "exec", name_};
  full.insert(full.end(), argv.begin(), argv.end());
  int fd = open(logPath.empty() ? "/dev/null" : logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  pid_t pid = StartProcess(full, fd);
  if (fd >= 0) close(fd);
  if (pid > 0) spawned_.push_back(pid);
  return pid;
}

void Netns::Stop(pid_t pid) {
  for (auto it = spawned_.begin(); it != spawned_.end(); ++it) {
    if (*it == pid) {
      spawned_.erase(it);
      break;
    }
  }
  StopPid(pid);
}

void Netns::WriteHosts(std::string_view content) const {
  std::ofstream("/etc/netns/" + name_ + "/hosts") << content;
}

void Netns::WriteResolvConf(std::string_view content) const {
  std::ofstream("/etc/netns/" + name_ + "/resolv.conf") << content;
}

void Netns::RunInside(const std::function<void()>& fn) const {
  std::thread t([&] {
    int fd = open(("/var/run/netns/" + name_).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || setns(fd, CLONE_NEWNET) != 0) {
      if (fd >= 0) close(fd);
      ADD_FAILURE() << "cannot enter namespace " << name_;
      return;
    }
    close(fd);
    fn();
  });
  t.join();
}

EnterNetns::EnterNetns(const Netns& ns) : home_(open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC)) {
  const int target = open(("/var/run/netns/" + ns.Name()).c_str(), O_RDONLY | O_CLOEXEC);
  entered_ = home_ >= 0 && target >= 0 && setns(target, CLONE_NEWNET) == 0;
  if (target >= 0) close(target);
}

EnterNetns::~EnterNetns() {
  if (entered_) setns(home_, CLONE_NEWNET);
  if (home_ >= 0) close(home_);
}

bool Netns::WaitForTcp(const std::string& address, int port, int timeoutMs) const {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  bool up = false;
  while (!up && std::chrono::steady_clock::now() < deadline) {
    RunInside([&] {
      int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_port = htons(static_cast<uint16_t>(port));
      inet_pton(AF_INET, address.c_str(), &a.sin_addr);
      up = connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
      close(s);
    });
    if (!up) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return up;
}

bool Link(const Netns& a, std::string_view ifA, std::string_view cidrA, const Netns& b, std::string_view ifB,
          std::string_view cidrB) {
  // Both ends are made directly inside their namespaces, so parallel tests never clash on names.
  RunResult r = RunArgv({"ip", "link", "add", std::string(ifA), "netns", a.Name(), "type", "veth", "peer", "name",
                         std::string(ifB), "netns", b.Name()},
                        20);
  if (r.status != 0) {
    ADD_FAILURE() << "veth " << ifA << "/" << ifB << ": " << r.output;
    return false;
  }
  if (!cidrA.empty()) a.Exec({"ip", "addr", "add", std::string(cidrA), "dev", std::string(ifA)});
  if (!cidrB.empty()) b.Exec({"ip", "addr", "add", std::string(cidrB), "dev", std::string(ifB)});
  a.Exec({"ip", "link", "set", std::string(ifA), "up"});
  b.Exec({"ip", "link", "set", std::string(ifB), "up"});
  // A veth end reports carrier a moment after it is set up; packets sent before are lost, which
  // would turn a refused connect into a time-out. Wait until both ends are operationally up.
  auto up = [](const Netns& ns, std::string_view dev) {
    RunResult r = ns.Exec({"cat", "/sys/class/net/" + std::string(dev) + "/operstate"}, 5);
    return r.output.rfind("up", 0) == 0;
  };
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!(up(a, ifA) && up(b, ifB))) {
    if (std::chrono::steady_clock::now() > deadline) {
      ADD_FAILURE() << "veth " << ifA << "/" << ifB << " did not come up";
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

}  // namespace tralbex::testing
