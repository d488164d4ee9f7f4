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
       "_sip._tcp IN SRV 10 60 5061 host3.zone.test.\n"
       "_sip._tcp IN SRV 20 0 5061 .\n"
       "v6 IN AAAA 2001:db8::1\n"
       "v6 IN AAAA 2001:db8:0:0:1:0:0:1\n"
       "v6 IN AAAA ::ffff:10.53.0.9\n"
       "v6 IN AAAA fe80::\n"
       "@ IN CAA 0 issue \"ca.example\"\n"
       "@ IN CAA 0 issuewild \";\"\n"
       "@ IN CAA 128 iodef \"mailto:sec@zone.test\"\n"
       "quoted IN TXT \"a \\\"quoted\\\" \\\\ string\" \"two\" \"\\007bell\" \"\"\n"
       "naptr IN NAPTR 100 10 \"U\" \"E2U+sip\" \"!^.*$!sip:info@zone.test!\" .\n"
       "naptr IN NAPTR 102 10 \"S\" \"SIP+D2U\" \"\" _sip._udp\n"
       "ssh IN SSHFP 4 2 123456789abcdef67890123456789abcdef67890123456789abcdef123456789\n"
       "ssh IN SSHFP 1 1 dd465c09cfa51fb45020cc83316fff21b9ec74ac\n"
       "_443._tcp IN TLSA 3 1 1 0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef\n"
       "_25._tcp IN TLSA 3 1 0 0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef"
       "0123456789abcdef0123456789abcdef\n"
       "web IN HTTPS 1 . alpn=\"h2,h3\" port=443 ipv4hint=10.53.0.5,10.53.0.6 ipv6hint=2001:db8::5\n"
       "web IN HTTPS 0 www.zone.test.\n"
       "svc IN SVCB 1 svc.zone.test. mandatory=alpn,port alpn=h2 no-default-alpn port=8443 "
       "ech=AEj+DQBEAQAgACBsB2hHb7CLX9ZVbvXk3CJ1IQ== key65000=abc\n"
       "sub IN DS 60485 5 1 2BB183AF5F22588179A53B0A98631FAD1A292118\n"
       "sub IN DS 20326 8 2 E06D44B80B8F1D39A95C0B0D7C65D08458E880409BBC683457104237C7F8EC8D\n"
       "sub IN NS ns.sub\n"
       "ns.sub IN A 10.53.1.1\n";
  // An answer of about 1 KB: more than a plain 512-byte datagram holds, less than the EDNS size offered.
  for (int n = 0; n < 12; ++n) z << "big IN TXT \"" << std::string(60, static_cast<char>('a' + n)) << "\"\n";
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

std::string SignedZoneFile(const std::string& zone) {
  return "$TTL 3600\n@ IN SOA ns1." + zone + ". admin." + zone + ". 1 3600 600 86400 300\n"
         "@ IN NS ns1\n"
         "ns1 IN A 10.53.0.1\n"
         "www IN A 10.53.0.20\n"
         "www IN AAAA 2001:db8::20\n"
         "mail IN MX 10 www\n"
         "@ IN TXT \"signed\"\n";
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
                     "zone \"53.10.in-addr.arpa\" { type primary; file \"" + d + "/reverse.db\"; };\n"
                     "zone \"" + std::string(kBindSignedZone) + "\" { type primary; file \"" + d + "/" +
                     kBindSignedZone + ".signed\"; };\n"
                     "zone \"" + std::string(kBindNsec3Zone) + "\" { type primary; file \"" + d + "/" +
                     kBindNsec3Zone + ".signed\"; };\n");
  log_ = d + "/named.log";
}

BindServer::~BindServer() {
  if (pid_ > 0) ns_.Stop(pid_);
}

// Makes a key-signing and a zone-signing key and signs `zone` with them (NSEC3 with a salt when asked).
bool BindServer::SignZone(const std::string& zone, bool nsec3) {
  const std::string d = dir_.Path();
  const std::string keygen = FindProgram("dnssec-keygen");
  const std::string signzone = FindProgram("dnssec-signzone");
  if (keygen.empty() || signzone.empty()) {
    error_ = "dnssec-keygen or dnssec-signzone not installed";
    return false;
  }
  dir_.Write(zone + ".db", SignedZoneFile(zone));
  for (bool ksk : {true, false}) {
    std::vector<std::string> args = {keygen, "-q", "-K", d, "-a", "ECDSAP256SHA256"};
    if (ksk) args.insert(args.end(), {"-f", "KSK"});
    args.push_back(zone);
    RunResult key = Run(args);
    if (key.status != 0) {
      error_ = "dnssec-keygen: " + key.output;
      return false;
    }
  }
  // -d: the DS set file goes to the temporary folder too, not into the working directory.
  std::vector<std::string> args = {signzone, "-q", "-S", "-K", d, "-d", d, "-o", zone, "-f", d + "/" + zone + ".signed"};
  if (nsec3) args.insert(args.end(), {"-3", "abcd"});
  args.push_back(d + "/" + zone + ".db");
  RunResult sign = Run(args);
  if (sign.status != 0) {
    error_ = "dnssec-signzone: " + sign.output;
    return false;
  }
  return true;
}

bool BindServer::Start() {
  if (!SignZone(kBindSignedZone, false) || !SignZone(kBindNsec3Zone, true)) return false;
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
