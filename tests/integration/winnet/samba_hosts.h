// A small SMB network for the WinNet tests: a client and two Samba servers, ALPHA and BRAVO, in one
// workgroup on one broadcast link (a bridge in a namespace of its own). ALPHA is the workgroup's master
// browser; the browse service answers over SMB1, so ALPHA allows it, as every master browser must.
// BRAVO keeps Samba's defaults but refuses anonymous logins; its user "backup" (a user Debian always
// has) logs in with a password. Each server keeps all its state in the test's folder.
#pragma once

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>

#include "netns.h"

namespace tralbex::testing {

inline constexpr const char* kSmbClientAddress = "10.78.0.10";
inline constexpr const char* kAlphaAddress = "10.78.0.1";
inline constexpr const char* kBravoAddress = "10.78.0.2";
inline constexpr const char* kWorkgroup = "TBXTEST";
inline constexpr const char* kSmbUser = "backup";
inline constexpr const char* kSmbPassword = "Tbx-test-9";

class SambaHosts {
 public:
  SambaHosts() { Build(); }

  bool Ok() const { return ok_; }
  const std::string& Error() const { return error_; }
  Netns& Client() { return *client_; }
  const std::string& Folder() const { return temp_.Path(); }
 private:
  void Build() {
    lan_ = std::make_unique<Netns>("smblan");
    client_ = std::make_unique<Netns>("smbcli");
    alpha_ = std::make_unique<Netns>("smbalpha");
    bravo_ = std::make_unique<Netns>("smbbravo");
    for (Netns* n : {lan_.get(), client_.get(), alpha_.get(), bravo_.get()})
      if (!n->Ok()) return Fail("namespace: " + n->Error());
    if (lan_->Sh("ip link add br0 type bridge && ip link set br0 up").status != 0) return Fail("bridge");
    const struct {
      Netns* host;
      const char* address;
      const char* port;
    } links[] = {{client_.get(), kSmbClientAddress, "pcli"}, {alpha_.get(), kAlphaAddress, "palpha"},
                 {bravo_.get(), kBravoAddress, "pbravo"}};
    for (const auto& l : links) {
      if (!Link(*l.host, "eth0", std::string(l.address) + "/24", *lan_, l.port, ""))
        return Fail(std::string("link ") + l.port);
      if (lan_->Sh(std::string("ip link set ") + l.port + " master br0").status != 0) return Fail("bridge port");
    }
    // Names resolve through NetBIOS only: the client has no name server and no host entries for them.
    client_->WriteResolvConf("nameserver 127.0.0.1\n");
    client_->WriteHosts("127.0.0.1\tlocalhost\n");
    const std::string home = temp_.Path() + "/client";
    for (const char* sub : {"cache", "lock", "state"}) temp_.Write(std::string("client/") + sub + "/.keep", "");
    temp_.Write("client/.smb/smb.conf", "[global]\n  cache directory = " + home + "/cache\n  lock directory = " + home +
                                            "/lock\n  state directory = " + home + "/state\n");
    if (!StartServer(*alpha_, "ALPHA", true) || !StartServer(*bravo_, "BRAVO", false)) return;
    ok_ = true;
  }

 public:
  // Waits until the master browser's list holds both servers (elections and announcements take a
  // while after the start). False after `seconds`.
  bool WaitForBrowseList(int seconds = 180) {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < end) {
      std::ifstream in(temp_.Path() + "/ALPHA/cache/browse.dat");
      lastBrowse_.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
      if (lastBrowse_.find("\"ALPHA\"") != std::string::npos && lastBrowse_.find("\"BRAVO\"") != std::string::npos)
        return true;
      std::this_thread::sleep_for(std::chrono::seconds(1));
    }
    return false;
  }

  // Runs a program inside the client. Its SMB client keeps its name and connection caches in the
  // test's folder (through a user configuration of its own), not in the machine's, where runs of other
  // test networks would leave addresses that mean nothing here.
  RunResult Exec(const std::vector<std::string>& args, int timeoutSeconds = 60) {
    std::vector<std::string> argv = {"env", "HOME=" + temp_.Path() + "/client"};
    // In the sanitizer build the leak check at exit cannot walk what Samba's libraries leave loaded
    // (it stops with a fatal error of its own), so it is left out for these programs only.
    const char* asan = std::getenv("ASAN_OPTIONS");
    argv.push_back(std::string("ASAN_OPTIONS=") + (asan ? std::string(asan) + ":" : std::string()) + "detect_leaks=0");
    argv.insert(argv.end(), args.begin(), args.end());
    return client_->Exec(argv, timeoutSeconds);
  }
  // The client's SMB configuration, for smbclient (-s), which reads no user configuration of its own.
  std::string ClientConf() const { return temp_.Path() + "/client/.smb/smb.conf"; }
  // Runs tralbex-cli inside the client.
  RunResult Cli(const std::vector<std::string>& args, int timeoutSeconds = 60) {
    std::vector<std::string> argv = {BinDir() + "/tralbex-cli"};
    argv.insert(argv.end(), args.begin(), args.end());
    return Exec(argv, timeoutSeconds);
  }

 private:
  void Fail(const std::string& why) { error_ = why; }

  bool StartServer(Netns& host, const std::string& name, bool master) {
    const std::string d = temp_.Path() + "/" + name;
    temp_.Write(name + "/public/readme.txt", "hello\n");
    temp_.Write(name + "/hidden/.keep", "");
    temp_.Write(name + "/secret/.keep", "");
    for (const char* sub : {"lock", "state", "cache", "pid", "private", "log", "ncalrpc"}) temp_.Write(name + "/" + sub + "/.keep", "");
    std::string conf = "[global]\n"
                       "  workgroup = " + std::string(kWorkgroup) + "\n"
                       "  netbios name = " + name + "\n"
                       "  server string = " + name.substr(0, 1) + Lower(name.substr(1)) + " test server\n"
                       "  interfaces = eth0\n"
                       "  bind interfaces only = yes\n"
                       "  server role = standalone server\n"
                       "  passdb backend = tdbsam:" + d + "/private/passdb.tdb\n"
                       "  lock directory = " + d + "/lock\n"
                       "  state directory = " + d + "/state\n"
                       "  cache directory = " + d + "/cache\n"
                       "  pid directory = " + d + "/pid\n"
                       "  private dir = " + d + "/private\n"
                       "  ncalrpc dir = " + d + "/ncalrpc\n"
                       "  log file = " + d + "/log/%m.log\n"
                       "  load printers = no\n"
                       "  disable spoolss = yes\n";
    if (master) {
      conf += "  local master = yes\n  preferred master = yes\n  os level = 65\n  domain master = yes\n"
              "  server min protocol = NT1\n  map to guest = Bad User\n";
    } else {
      conf += "  local master = no\n  restrict anonymous = 2\n";
    }
    conf += "[public]\n  path = " + d + "/public\n  comment = Public files\n  read only = yes\n  guest ok = yes\n"
            "[hidden$]\n  path = " + d + "/hidden\n  read only = yes\n  guest ok = yes\n"
            "[secret]\n  path = " + d + "/secret\n  comment = Needs a password\n  valid users = " + kSmbUser + "\n";
    const std::string path = temp_.Write(name + "/smb.conf", conf);
    if (!master) {
      RunResult user = host.Sh("printf '%s\\n%s\\n' '" + std::string(kSmbPassword) + "' '" + kSmbPassword +
                               "' | pdbedit -s " + path + " -a -u " + kSmbUser + " -t");
      if (user.status != 0) {
        Fail("pdbedit: " + user.output);
        return false;
      }
    }
    if (host.Spawn({"smbd", "--foreground", "--no-process-group", "-s", path}, d + "/smbd.out") < 0 ||
        host.Spawn({"nmbd", "--foreground", "--no-process-group", "-s", path}, d + "/nmbd.out") < 0)
    {
      Fail("start " + name);
      return false;
    }
    if (!host.WaitForTcp(master ? kAlphaAddress : kBravoAddress, 445)) {
      Fail(name + " does not listen");
      return false;
    }
    return true;
  }

  static std::string Lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
  }

  TempDir temp_{"smb"};

 public:
  std::string lastBrowse_;  // what the last look at the browse list showed

 private:
  std::unique_ptr<Netns> lan_, client_, alpha_, bravo_;
  bool ok_ = false;
  std::string error_;
};

}  // namespace tralbex::testing
