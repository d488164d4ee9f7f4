// An SNMP agent for the tests: Debian's snmpd in a namespace of its own, with a configuration of the
// test's (a read-only community, sysName, sysLocation and sysContact), listening on 127.0.0.1 and on
// 10.77.0.1, with a veth pair beside loopback so that ifTable has three rows.
#pragma once

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "netns.h"

namespace tralbex::testing {

inline constexpr const char* kSnmpCommunity = "tralbex-ro";
inline constexpr const char* kSnmpSysName = "testagent";
inline constexpr const char* kSnmpSysLocation = "Rack 4, Room 2";
inline constexpr const char* kSnmpSysContact = "ops@tralbex.test";
// A second read-only community, too long for one-octet lengths: the whole request then needs long-form
// lengths, which the agent must take.
inline const std::string kSnmpLongCommunity = "long-" + std::string(150, 'c');

class SnmpdAgent {
 public:
  SnmpdAgent() : dir_("snmpd"), ns_("snmp") {
    if (!ns_.Ok()) {
      error_ = ns_.Error();
      return;
    }
    // Fixed MAC addresses, chosen so that ifPhysAddress has a value that starts with a line feed and
    // one with a carriage return after a printable octet: random ones did so now and then, and the
    // ifTable comparison then failed on some runs only.
    const RunResult links = ns_.Sh(
        "ip link add veth0 address 0a:1b:06:28:59:e8 type veth peer name veth1 address 2e:0d:00:11:22:33 && "
        "ip addr add 10.77.0.1/24 dev veth0 && "
        "ip addr add 10.77.0.2/24 dev veth1 && ip link set veth0 up && ip link set veth1 up");
    if (links.status != 0) {
      error_ = "veth pair: " + links.output;
      return;
    }
    const std::string conf = dir_.Write("snmpd.conf", std::string("agentAddress udp:127.0.0.1:161,udp:10.77.0.1:161\n") +
                                                          "rocommunity " + kSnmpCommunity + "\n" +
                                                          "rocommunity " + kSnmpLongCommunity + "\n" +
                                                          "sysName " + kSnmpSysName + "\n" +
                                                          "sysLocation " + kSnmpSysLocation + "\n" +
                                                          "sysContact " + kSnmpSysContact + "\n");
    // -C: only this configuration; the persistent state goes to the test's folder, not /var/lib/snmp.
    pid_ = ns_.Spawn({"env", "SNMP_PERSISTENT_DIR=" + dir_.Path(), "MIBS=", FindProgram("snmpd"), "-f", "-C", "-c",
                      conf, "-Lf", dir_.Path() + "/snmpd.log"});
    for (int i = 0; i < 100; ++i) {
      if (Peer({"snmpget", "-v1", "-c", kSnmpCommunity, "-On", "-r0", "-t1", "127.0.0.1", "1.3.6.1.2.1.1.5.0"}).status == 0) {
        ok_ = true;
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    error_ = "snmpd did not answer";
  }

  bool Ok() const { return ok_; }
  const std::string& Error() const { return error_; }
  const Netns& Ns() const { return ns_; }

  // Runs one of the snmp package's programs inside, with its state in the test's folder.
  RunResult Peer(std::vector<std::string> argv) const {
    argv.insert(argv.begin(), {"env", "SNMP_PERSISTENT_DIR=" + dir_.Path(), "MIBS="});
    return ns_.Exec(argv, 60);
  }
  // Runs tralbex-cli inside.
  RunResult Cli(std::vector<std::string> args) const {
    args.insert(args.begin(), {"env", "HOME=" + dir_.Path(), BinDir() + "/tralbex-cli"});
    return ns_.Exec(args, 60);
  }
  // Runs tralbex-cli inside and sends it SIGINT (Ctrl-C) after `seconds`.
  RunResult InterruptedCli(std::vector<std::string> args, const char* seconds) const {
    args.insert(args.begin(), {"timeout", "--preserve-status", "-s", "INT", seconds, "env", "HOME=" + dir_.Path(),
                               BinDir() + "/tralbex-cli"});
    return ns_.Exec(args, 60);
  }

 private:
  TempDir dir_;  // outlives the namespace, which stops snmpd
  Netns ns_;
  pid_t pid_ = -1;
  bool ok_ = false;
  std::string error_;
};

}  // namespace tralbex::testing
