// A directory server for the LDAP tests: slapd with an mdb database in a temporary folder, loaded
// with a people directory, listening on 10.66.0.2:389 inside a network namespace of its own.
#pragma once

#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "netns.h"

namespace tralbex::testing {

inline constexpr const char* kLdapAddress = "10.66.0.2";
inline constexpr const char* kLdapHostName = "directory.test";
inline constexpr const char* kLdapBase = "dc=tralbex,dc=test";
inline constexpr const char* kLdapReferralHost = "partners.tralbex.test";
// People in the directory; more than the 100 a search may return.
// LDIF's base64 form of a value ("attr:: ..."), decoded.
inline std::string LdifBase64Decode(const std::string& text) {
  static const std::string kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  unsigned bits = 0;
  int count = 0;
  for (char ch : text) {
    const std::size_t v = kAlphabet.find(ch);
    if (v == std::string::npos) continue;  // '=' padding
    bits = (bits << 6) | static_cast<unsigned>(v);
    count += 6;
    if (count >= 8) {
      count -= 8;
      out += static_cast<char>((bits >> count) & 0xFF);
    }
  }
  return out;
}

inline constexpr int kLdapPeople = 320;

// The test directory in LDIF: people with cn, sn, givenName, mail (some with two), o, ou, l, st, c;
// some without cn; one spelled with other letter case; a referral object.
inline std::string PeopleLdif() {
  static const char* kSurnames[] = {"Smith",  "Jones",  "Taylor", "Brown",  "Williams", "Wilson", "Johnson",
                                    "Davies", "Robinson", "Wright", "Thompson", "Evans", "Walker", "White",
                                    "Roberts", "Green", "Hall",   "Wood",   "Jackson", "Clarke"};
  static const char* kGiven[] = {"Anna", "Ben",  "Carla", "David", "Emma", "Frank", "Grace", "Henry",
                                 "Iris", "Jack", "Kate",  "Liam",  "Mia",  "Noah",  "Olive", "Paul"};
  static const char* kUnits[] = {"Sales", "Research", "Support", "Finance"};
  static const char* kCities[][3] = {{"Dover", "Kent", "GB"}, {"Austin", "Texas", "US"}, {"Lyon", "Rhone", "FR"}};
  std::string out;
  out += "dn: dc=tralbex,dc=test\nobjectClass: dcObject\nobjectClass: organization\ndc: tralbex\no: Tralbex Test\n\n";
  out += "dn: ou=people,dc=tralbex,dc=test\nobjectClass: organizationalUnit\nou: people\n\n";
  out += std::string("dn: ou=partners,dc=tralbex,dc=test\nobjectClass: referral\nobjectClass: extensibleObject\n") +
         "ou: partners\nref: ldap://" + kLdapReferralHost + "/ou=partners,dc=tralbex,dc=test\n\n";
  for (int i = 0; i < kLdapPeople; ++i) {
    const std::string sn = kSurnames[i % 20];
    const std::string given = kGiven[(i / 20) % 16];
    const auto* city = kCities[i % 3];
    const std::string uid = "u" + std::to_string(i);
    const std::string mail = given + "." + sn + std::to_string(i) + "@tralbex.test";
    const bool withoutCn = i % 40 == 7;
    out += "dn: uid=" + uid + ",ou=people,dc=tralbex,dc=test\n";
    if (withoutCn) {
      // account + extensibleObject: a person-like entry without the cn a person must have.
      out += "objectClass: account\nobjectClass: extensibleObject\n";
    } else {
      out += "objectClass: inetOrgPerson\nobjectClass: extensibleObject\n";
      // One entry spells its attribute types in other letter case; the server keeps its own names.
      out += std::string(i == 5 ? "CN: " : "cn: ") + given + " " + sn + "\n";
      out += "givenName: " + given + "\n";
    }
    out += "uid: " + uid + "\nsn: " + sn + "\n";
    out += std::string(i == 5 ? "MAIL: " : "mail: ") + mail + "\n";
    if (i % 5 == 0) out += "mail: " + uid + "@alias.tralbex.test\n";
    out += "o: Tralbex Test\nou: " + std::string(kUnits[i % 4]) + "\n";
    out += std::string("l: ") + city[0] + "\nst: " + city[1] + "\nc: " + city[2] + "\n\n";
  }
  // People whose names are not ASCII; LDIF carries such values in base64 ("attr:: ...").
  struct Accented {
    const char* uid;
    const char* cnBase64;  // cn
    const char* snBase64;  // sn
    const char* lBase64;   // l
    const char* c;
  };
  static const Accented kAccented[] = {
      {"a1", "Sm9zw6kgTsO6w7Fleg==", "TsO6w7Fleg==", "TcOhbGFnYQ==", "ES"},       // José Núñez, Núñez, Málaga
      {"a2", "Wm/DqyBCcm9udMOr", "QnJvbnTDqw==", "SGF3b3J0aA==", "GB"},            // Zoë Brontë, Brontë, Haworth
      {"a3", "w4VzYSBTdHLDtm0=", "U3Ryw7Zt", "R8O2dGVib3Jn", "SE"},                // Åsa Ström, Ström, Göteborg
  };
  for (const auto& a : kAccented) {
    out += std::string("dn: uid=") + a.uid + ",ou=people,dc=tralbex,dc=test\n";
    out += "objectClass: inetOrgPerson\nobjectClass: extensibleObject\nuid: " + std::string(a.uid) + "\n";
    out += std::string("cn:: ") + a.cnBase64 + "\nsn:: " + a.snBase64 + "\nl:: " + a.lBase64 + "\n";
    out += std::string("mail: ") + a.uid + "@tralbex.test\nc: " + a.c + "\no: Tralbex Test\n\n";
  }
  return out;
}

class SlapdDirectory {
 public:
  SlapdDirectory() : ns_("ldap"), dir_("slapd") {
    if (!ns_.Ok()) {
      error_ = "namespace: " + ns_.Error();
      return;
    }
    ns_.Exec({"ip", "addr", "add", std::string(kLdapAddress) + "/32", "dev", "lo"});
    ns_.WriteHosts(std::string("127.0.0.1\tlocalhost\n") + kLdapAddress + "\t" + kLdapHostName + "\n");
    ns_.WriteResolvConf("nameserver 127.0.0.1\n");
    const std::string db = dir_.Path() + "/db";
    ::mkdir(db.c_str(), 0700);
    const std::string conf = dir_.Write(
        "slapd.conf",
        "include /etc/ldap/schema/core.schema\n"
        "include /etc/ldap/schema/cosine.schema\n"
        "include /etc/ldap/schema/inetorgperson.schema\n"
        "pidfile " + dir_.Path() + "/slapd.pid\n"
        "argsfile " + dir_.Path() + "/slapd.args\n"
        "modulepath /usr/lib/ldap\n"
        "moduleload back_mdb\n"
        "sizelimit 1000\n"
        "database mdb\n"
        "maxsize 67108864\n"
        "suffix \"" + std::string(kLdapBase) + "\"\n"
        "rootdn \"cn=admin," + std::string(kLdapBase) + "\"\n"
        "directory " + db + "\n"
        "access to * by * read\n");
    const std::string ldif = dir_.Write("people.ldif", PeopleLdif());
    RunResult load = Run({FindProgram("slapadd"), "-q", "-f", conf, "-l", ldif}, 60);
    if (load.status != 0) {
      error_ = "slapadd failed: " + load.output;
      return;
    }
    log_ = dir_.Path() + "/slapd.log";
    pid_ = ns_.Spawn({FindProgram("slapd"), "-d", "0", "-h", std::string("ldap://") + kLdapAddress + ":389/", "-f", conf},
                     log_);
    if (pid_ < 0 || !ns_.WaitForTcp(kLdapAddress, 389, 15000)) {
      error_ = "slapd did not start";
      return;
    }
    ok_ = true;
  }
  ~SlapdDirectory() {
    if (pid_ > 0) ns_.Stop(pid_);
  }

  bool Ok() const { return ok_; }
  const std::string& Error() const { return error_; }
  const Netns& Ns() const { return ns_; }
  const std::string& Folder() const { return dir_.Path(); }

  // tralbex-cli inside the namespace, with settings kept in the test's folder.
  RunResult Cli(std::vector<std::string> args, int timeoutSeconds = 60) const {
    std::vector<std::string> argv = {"env", "HOME=" + dir_.Path(), "XDG_CONFIG_HOME=" + dir_.Path() + "/config",
                                     BinDir() + "/tralbex-cli"};
    argv.insert(argv.end(), args.begin(), args.end());
    return ns_.Exec(argv, timeoutSeconds);
  }

 private:
  Netns ns_;
  TempDir dir_;
  bool ok_ = false;
  std::string error_;
  std::string log_;
  pid_t pid_ = -1;
};

}  // namespace tralbex::testing
