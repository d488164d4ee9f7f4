// Two test hosts for the directory tools: a client, and a server running a finger daemon under inetd,
// a registry-style whois server and a name server for the "test" zone. The client resolves through
// its own hosts file and the server's name server; nothing leaves the two namespaces.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <chrono>

#include "netns.h"

namespace tralbex::testing {

inline constexpr const char* kClientAddress = "10.77.0.1";
inline constexpr const char* kServerAddress = "10.77.0.2";
// An address on the link that has no reverse name.
inline constexpr const char* kNamelessAddress = "10.77.0.9";

// The canned whois answers (see whoisd.cpp for the format).
inline constexpr const char* kWhoisAnswers = R"(=== example.test
Registrant:
   Example Holdings (EXAMPLE-DOM)
   1 Test Street
   Testville

   Domain Name: EXAMPLE.TEST

   Administrative Contact, Technical Contact:
      Hostmaster, Example  (EH1-TEST)  hostmaster@example.test
      +1 555 0100

   Record last updated on 04-Mar-1999.
   Record created on 15-Jan-1995.
   Database last updated on 17-Dec-2026 12:00:00 UTC.

   Domain servers in listed order:

   NS1.EXAMPLE.TEST		10.77.0.2
   NS2.EXAMPLE.TEST		10.77.0.3

===crlf NET 10.77.0.2
Test Network Operations (NET-TESTNET)
   Netname: TESTNET
   Netblock: 10.77.0.0 - 10.77.0.255

   Coordinator:
      Operator, Net  (NO1-TEST)  noc@example.test
      +1 555 0199

   Record last updated on 01-Feb-1998.
   Database last updated on 17-Dec-2026 12:00:00 UTC.
=== lfonly
first line
second line
third line
)";

class DirectoryHosts {
 public:
  // Builds everything; Ok() says whether it worked, Error() why not.
  DirectoryHosts() {
    client_ = std::make_unique<Netns>("dircli");
    server_ = std::make_unique<Netns>("dirsrv");
    if (!client_->Ok() || !server_->Ok()) {
      Fail("namespace: " + client_->Error() + server_->Error());
      return;
    }
    if (!Link(*client_, "veth0", std::string(kClientAddress) + "/24", *server_, "veth0",
              std::string(kServerAddress) + "/24")) {
      Fail("veth link");
      return;
    }
    client_->WriteHosts(std::string("127.0.0.1\tlocalhost\n") + kServerAddress + "\tfingerhost.test\n" +
                        kClientAddress + "\tclient.test\n");
    client_->WriteResolvConf(std::string("nameserver ") + kServerAddress + "\n");
    if (!StartNameServer() || !StartFinger() || !StartWhois()) return;
    ok_ = true;
  }

  bool Ok() const { return ok_; }
  const std::string& Error() const { return error_; }
  Netns& Client() { return *client_; }
  Netns& Server() { return *server_; }
  // The queries the whois server received, one a line.
  std::string WhoisLog() const {
    std::ifstream in(answersPath_ + ".log");
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  void ClearWhoisLog() const { std::filesystem::remove(answersPath_ + ".log"); }

  // Runs tralbex-cli inside the client.
  RunResult Cli(const std::vector<std::string>& args, int timeoutSeconds = 60) {
    std::vector<std::string> argv = {BinDir() + "/tralbex-cli"};
    argv.insert(argv.end(), args.begin(), args.end());
    return client_->Exec(argv, timeoutSeconds);
  }

 private:
  void Fail(const std::string& why) { error_ = why; }

  bool StartNameServer() {
    const std::string dir = temp_.Path() + "/named";
    temp_.Write("named/test.zone",
                "$TTL 300\n"
                "@ IN SOA ns.test. hostmaster.test. 1 3600 600 86400 300\n"
                "@ IN NS ns.test.\n"
                "ns IN A 10.77.0.2\n"
                "whois IN A 10.77.0.2\n"
                "registry IN A 10.77.0.2\n"
                "host.example IN A 10.77.0.2\n"
                "www.example IN CNAME host.example.test.\n");
    temp_.Write("named/reverse.zone",
                "$TTL 300\n"
                "@ IN SOA ns.test. hostmaster.test. 1 3600 600 86400 300\n"
                "@ IN NS ns.test.\n"
                "2 IN PTR host.example.test.\n");
    const std::string conf = temp_.Write(
        "named/named.conf",
        "options {\n  directory \"" + dir + "\";\n  listen-on { 10.77.0.2; 127.0.0.1; };\n  listen-on-v6 { none; };\n"
        "  recursion no;\n  pid-file none;\n  session-keyfile \"" + dir + "/session.key\";\n"
        "  managed-keys-directory \"" + dir + "\";\n  dnssec-validation no;\n};\n"
        "zone \"test\" { type primary; file \"" + dir + "/test.zone\"; };\n"
        "zone \"0.77.10.in-addr.arpa\" { type primary; file \"" + dir + "/reverse.zone\"; };\n");
    chmod(dir.c_str(), 0777);
    if (server_->Spawn({FindProgram("named"), "-g", "-4", "-c", conf}, temp_.Path() + "/named.log") <= 0)
      return Fail("named did not start"), false;
    if (!server_->WaitForTcp(kServerAddress, 53, 15000)) return Fail("named does not answer"), false;
    // named may listen before its zones are loaded; until then its answers are failures.
    for (int tries = 0;; ++tries) {
      RunResult r = server_->Exec({"dig", "+short", "+time=1", "+tries=1", std::string("@") + kServerAddress, "whois.test"}, 10);
      if (r.status == 0 && r.output.find(kServerAddress) != std::string::npos) break;
      if (tries == 150) return Fail("named does not serve the test zone: " + r.output), false;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return true;
  }

  bool StartFinger() {
    // `ip netns exec` binds these over /etc inside the server: the daemon's answer scripts, and a user
    // list with one extra known user.
    const std::string etc = "/etc/netns/" + server_->Name();
    std::filesystem::create_directories(etc + "/efingerd");
    auto script = [&](const std::string& name, const std::string& body) {
      std::ofstream(etc + "/efingerd/" + name) << "#!/bin/sh\n" << body;
      chmod((etc + "/efingerd/" + name).c_str(), 0755);
    };
    script("luser", "echo \"Login: $3\"\necho \"Name: $(getent passwd \"$3\" | cut -d: -f5)\"\necho \"Plan: testing\"\n");
    script("list", "echo \"Users on fingerhost:\"\necho \"alice    Alice Example\"\n");
    // "slow" answers at once and then keeps the connection open (until the daemon's lifetime ends).
    script("nouser", "if [ \"$3\" = slow ]; then echo \"Login: slow\"; sleep 20; fi\necho \"no such user $3\"\n");
    chmod((etc + "/efingerd").c_str(), 0755);
    {
      std::ifstream in("/etc/passwd");
      std::ofstream out(etc + "/passwd");
      out << in.rdbuf() << "alice:x:2001:2001:Alice Example:/nonexistent:/usr/sbin/nologin\n";
    }
    const std::string conf = temp_.Write(
        "inetd.conf", "finger stream tcp nowait efingerd " + FindProgram("efingerd") + " efingerd -n -t 10\n");
    if (server_->Spawn({FindProgram("inetd"), "-d", conf}, temp_.Path() + "/inetd.log") <= 0)
      return Fail("inetd did not start"), false;
    if (!server_->WaitForTcp(kServerAddress, 79, 10000)) return Fail("inetd does not listen"), false;
    return true;
  }

  bool StartWhois() {
    answersPath_ = temp_.Write("whois.answers", kWhoisAnswers);
    const std::string whoisd = BinDir() + "/../tests/tralbex_test_whoisd";
    if (server_->Spawn({whoisd, "43", answersPath_}, temp_.Path() + "/whoisd.log") <= 0)
      return Fail("whoisd did not start"), false;
    if (!server_->WaitForTcp(kServerAddress, 43, 10000)) return Fail("whoisd does not listen"), false;
    return true;
  }

  TempDir temp_{"tbx-directory"};
  std::unique_ptr<Netns> client_, server_;
  std::string answersPath_;
  bool ok_ = false;
  std::string error_;
};

}  // namespace tralbex::testing
