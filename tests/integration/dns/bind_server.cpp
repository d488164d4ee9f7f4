#include "bind_server.h"

#include <fstream>
#include <sstream>

namespace tralbex::testing {

namespace {

const char* kSoa = "@ IN SOA ns1.zone.test. admin.zone.test. 2024121701 3600 600 86400 300\n";

}  // namespace

std::string BindHostAddress(int n) {
  return "10.53." + std::to_string(n / 250 + 2) + "." + std::to_string(n % 250 + 1);
}

std::string BindZoneFile(int hosts) {
  std::ostringstream z;
  z << "$TTL 3600\n" << kSoa
    << "@ IN NS ns1\n"
       "@ IN NS ns2\n"
       "@ IN MX 10 mail\n"
       "@ IN MX 200 mail2\n"
       "@ IN TXT \"v=test zone apex\"\n"
       "@ IN A 10.53.0.1\n"
       "ns1 IN A 10.53.0.1\n"
       "ns2 IN A 10.53.0.2\n"
       "mail IN A 10.53.0.3\n"
       "mail2 IN A 10.53.0.4\n"
       "multi IN A 10.53.0.10\n"
       "multi IN A 10.53.0.11\n"
       "multi IN A 10.53.0.12\n"
       "www IN CNAME host1\n"
       "info IN HINFO \"PDP-11\" \"UNIX\"\n"
       "rp IN RP joe.people.zone.test. info.zone.test.\n"
       "_sip._udp IN SRV 0 5 5060 host2\n"
       "v6 IN AAAA 2001:db8::1\n"
       "sub IN NS ns.sub\n"
       "ns.sub IN A 10.53.1.1\n";
  for (int n = 0; n < hosts; ++n) {
    z << "host" << n << " IN A " << BindHostAddress(n) << "\n";
    if (n % 10 == 0) z << "host" << n << " IN TXT \"host number " << n << "\"\n";
    if (n % 50 == 0) z << "host" << n << " IN MX " << (n % 100) << " mail\n";
  }
  return z.str();
}

std::string BindReverseZoneFile(int hosts) {
  std::ostringstream z;
  z << "$TTL 3600\n" << kSoa << "@ IN NS ns1.zone.test.\n"
    << "1.0 IN PTR ns1.zone.test.\n";
  for (int n = 0; n < hosts; ++n)
    z << (n % 250 + 1) << "." << (n / 250 + 2) << " IN PTR host" << n << ".zone.test.\n";
  return z.str();
}

BindServer::BindServer(Netns& ns, int hosts) : ns_(ns), dir_("bind") {
  const std::string d = dir_.Path();
  dir_.Write("zone.test.db", BindZoneFile(hosts));
  dir_.Write("reverse.db", BindReverseZoneFile(hosts));
  conf_ = dir_.Write("named.conf",
                     "options {\n"
                     "  directory \"" + d + "\";\n"
                     "  pid-file \"" + d + "/named.pid\";\n"
                     "  session-keyfile \"" + d + "/session.key\";\n"
                     "  managed-keys-directory \"" + d + "\";\n"
                     "  listen-on port 53 { " + kBindAddress + "; };\n"
                     "  listen-on-v6 { none; };\n"
                     "  recursion no;\n"
                     "  allow-transfer { any; };\n"
                     "  dnssec-validation no;\n"
                     "  notify no;\n"
                     "};\n"
                     "controls { };\n"
                     "zone \"zone.test\" { type primary; file \"" + d + "/zone.test.db\"; };\n"
                     "zone \"53.10.in-addr.arpa\" { type primary; file \"" + d + "/reverse.db\"; };\n");
  log_ = d + "/named.log";
}

BindServer::~BindServer() {
  if (pid_ > 0) ns_.Stop(pid_);
}

bool BindServer::Start() {
  RunResult addr = ns_.Exec({"ip", "addr", "add", std::string(kBindAddress) + "/32", "dev", "lo"});
  if (addr.status != 0) {
    error_ = "ip addr add: " + addr.output;
    return false;
  }
  const std::string named = FindProgram("named");
  if (named.empty()) {
    error_ = "named not installed";
    return false;
  }
  pid_ = ns_.Spawn({named, "-g", "-n", "1", "-c", conf_, "-u", "root"}, log_);
  if (pid_ <= 0 || !ns_.WaitForTcp(kBindAddress, 53, 20000)) {
    std::ifstream in(log_);
    std::stringstream text;
    text << in.rdbuf();
    error_ = "named did not come up:\n" + text.str();
    return false;
  }
  return true;
}

}  // namespace tralbex::testing
