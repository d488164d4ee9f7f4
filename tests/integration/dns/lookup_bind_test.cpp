// `tralbex-cli lookup` against a real name server (named) in a namespace, compared with what dig
// gets from the same server.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "bind_server.h"
#include "netns.h"

namespace tralbex::testing {
namespace {

constexpr int kHosts = 3000;

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

std::set<std::string> NonEmpty(const std::vector<std::string>& lines) {
  std::set<std::string> out;
  for (const auto& l : lines)
    if (!l.empty()) out.insert(l);
  return out;
}

class LookupAgainstBind : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::string why;
    if (!NetnsAvailable(&why) || FindProgram("named").empty() || FindProgram("dig").empty()) return;
    ns_ = new Netns("dns");
    if (!ns_->Ok()) return;
    ns_->WriteHosts("127.0.0.1\tlocalhost\n10.53.0.7\tstackhost.test alias1.test\n");
    ns_->WriteResolvConf(std::string("nameserver ") + kBindAddress + "\n");
    server_ = new BindServer(*ns_, kHosts);
    started_ = server_->Start();
    if (!started_) startError_ = server_->Error();
    // named listens before it may have loaded every zone; wait until the zone answers.
    for (int i = 0; started_ && i < 100; ++i) {
      RunResult soa = ns_->Exec({"dig", "+short", "+time=1", "+tries=1", std::string("@") + kBindAddress, "SOA",
                                 kBindZone});
      if (soa.status == 0 && soa.output.find("ns1.zone.test.") != std::string::npos) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (started_) {
      started_ = false;
      startError_ = "zone.test never answered";
    }
  }
  static void TearDownTestSuite() {
    delete server_;
    delete ns_;
    server_ = nullptr;
    ns_ = nullptr;
  }
  void SetUp() override {
    TRALBEX_REQUIRE_NETNS();
    TRALBEX_REQUIRE_PROGRAM("named");
    TRALBEX_REQUIRE_PROGRAM("dig");
    ASSERT_TRUE(ns_ && ns_->Ok());
    ASSERT_TRUE(started_) << startError_;
  }

  static RunResult Cli(std::vector<std::string> args, int timeoutSeconds = 60) {
    args.insert(args.begin(), {BinDir() + "/tralbex-cli", "lookup"});
    return ns_->Exec(args, timeoutSeconds);
  }
  static RunResult Query(const std::string& type, const std::string& name, bool verbose = false) {
    std::vector<std::string> args = {"--server", kBindAddress, "--type", type, name};
    if (verbose) args.push_back("--verbose");
    return Cli(args);
  }
  static std::set<std::string> Dig(const std::string& type, const std::string& name) {
    RunResult r = ns_->Exec({"dig", "+short", std::string("@") + kBindAddress, type, name});
    EXPECT_EQ(r.status, 0) << r.output;
    return NonEmpty(Lines(r.output));
  }
  // The records dig counts in a transfer of `zone` and the number of messages it took.
  static std::pair<long, long> DigTransfer(const std::string& zone) {
    RunResult r = ns_->Exec({"dig", std::string("@") + kBindAddress, "AXFR", zone});
    std::smatch m;
    static const std::regex size(";; XFR size: (\\d+) records \\(messages (\\d+)");
    if (!std::regex_search(r.output, m, size)) {
      ADD_FAILURE() << "no transfer size in dig's output:\n" << r.output.substr(0, 2000);
      return {-1, -1};
    }
    return {std::stol(m[1]), std::stol(m[2])};
  }

  static Netns* ns_;
  static BindServer* server_;
  static bool started_;
  static std::string startError_;
};

Netns* LookupAgainstBind::ns_ = nullptr;
BindServer* LookupAgainstBind::server_ = nullptr;
bool LookupAgainstBind::started_ = false;
std::string LookupAgainstBind::startError_;

// The value lines of a non-verbose reply (they start with four blanks), without the owner lines and
// the closing "**complete**".
std::vector<std::string> Values(const std::string& output) {
  std::vector<std::string> values;
  for (const auto& l : Lines(output))
    if (l.starts_with("    ")) values.push_back(l);
  return values;
}

TEST_F(LookupAgainstBind, AnswersMatchDig) {
  struct Case {
    std::string type;
    std::string name;
    // Turns one of our value lines into dig's +short form.
    std::function<std::string(const std::string&)> asDig;
  };
  auto stripIndent = [](const std::string& l) { return l.substr(4); };
  auto mx = [](const std::string& l) { return std::regex_replace(l.substr(4), std::regex(", "), " "); };
  auto ns = [](const std::string& l) { return l.substr(std::string("    nameserver = ").size()); };
  // "    TXT = \"one\" \"two\"", "    SRV = 0 5 5060 host2.zone.test.": the data as dig shows it.
  auto named = [](const std::string& l) { return l.substr(l.find(" = ") + 3); };
  auto txt = named;
  const Case cases[] = {
      {"A", "host17.zone.test", stripIndent},
      {"A", "multi.zone.test", stripIndent},
      {"MX", "zone.test", mx},
      {"MX", "host50.zone.test", mx},
      {"NS", "zone.test", ns},
      {"TXT", "zone.test", txt},
      {"TXT", "host2990.zone.test", txt},
      {"TXT", "quoted.zone.test", txt},
      {"AAAA", "v6.zone.test", stripIndent},
      {"AAAA", "www.signed.test", stripIndent},
      {"SRV", "_sip._udp.zone.test", named},
      {"SRV", "_sip._tcp.zone.test", named},
      {"CAA", "zone.test", named},
      {"NAPTR", "naptr.zone.test", named},
      {"SSHFP", "ssh.zone.test", named},
      {"TLSA", "_443._tcp.zone.test", named},
      {"TLSA", "_25._tcp.zone.test", named},
      {"HTTPS", "web.zone.test", named},
      {"SVCB", "svc.zone.test", named},
      {"DS", "sub.zone.test", named},
      {"DNSKEY", "signed.test", named},
      {"RRSIG", "www.signed.test", named},
      {"NSEC", "www.signed.test", named},
      {"NSEC3PARAM", "nsec3.test", named},
  };
  for (const auto& c : cases) {
    RunResult r = Query(c.type, c.name);
    EXPECT_EQ(r.status, 0) << c.type << " " << c.name << "\n" << r.output;
    std::set<std::string> ours;
    for (const auto& v : Values(r.output)) ours.insert(c.asDig(v));
    const std::set<std::string> dig = Dig(c.type, c.name);
    EXPECT_FALSE(dig.empty()) << c.type << " " << c.name;
    EXPECT_EQ(ours, dig) << c.type << " " << c.name << "\n" << r.output;
  }
}

// An answer over 512 bytes comes in one datagram thanks to EDNS(0); without EDNS the server truncates it.
TEST_F(LookupAgainstBind, LargeAnswerNeedsNoTcp) {
  RunResult plain = ns_->Exec({"dig", "+noedns", "+ignore", std::string("@") + kBindAddress, "TXT", "big.zone.test"});
  EXPECT_NE(plain.output.find(" tc"), std::string::npos) << "the answer should not fit 512 bytes\n" << plain.output;
  RunResult r = Query("TXT", "big.zone.test");
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(r.output.find("truncated"), std::string::npos) << r.output;
  EXPECT_EQ(Values(r.output).size(), 12u) << r.output;
}

TEST_F(LookupAgainstBind, SoaMatchesDig) {
  RunResult r = Query("SOA", "zone.test");
  EXPECT_EQ(r.status, 0) << r.output;
  std::smatch m;
  static const std::regex soa(
      "    nameserver = (\\S+)\n    mailaddress = (\\S+)\n    serial number= (\\d+), refresh = (\\d+), retry = "
      "(\\d+),\n    expire = (\\d+), minimum = (\\d+)\\.\n");
  ASSERT_TRUE(std::regex_search(r.output, m, soa)) << r.output;
  const std::string ours = m[1].str() + " " + m[2].str() + " " + m[3].str() + " " + m[4].str() + " " + m[5].str() +
                           " " + m[6].str() + " " + m[7].str();
  EXPECT_EQ(std::set<std::string>{ours}, Dig("SOA", "zone.test"));
}

TEST_F(LookupAgainstBind, VerboseMxShowsEverySection) {
  RunResult r = Query("MX", "zone.test", true);
  EXPECT_EQ(r.status, 0) << r.output;
  for (const char* expected : {"HEADER:\n", "    opcode = QUERY, id = ", ", rcode = NOERROR\n",
                               "    header flags: reply, auth. answer, want recursion.\n",
                               "    questions = 1, answers = 2, ", "QUESTIONS:\n",
                               "    zone.test., type = MX, class = 1\n", "ANSWERS:\n", "->  zone.test.\n",
                               "    type = MX, class = 1, ttl = 3600, dlen = ",
                               "    preference 10, mail exchanger = mail.zone.test.\n",
                               "    preference 200, mail exchanger = mail2.zone.test.\n", "\n**complete**\n"})
    EXPECT_NE(r.output.find(expected), std::string::npos) << expected << "\n" << r.output;
}

TEST_F(LookupAgainstBind, ReverseGuessAndFailures) {
  RunResult ptr = Query("A", BindHostAddress(17));
  EXPECT_EQ(ptr.status, 0) << ptr.output;
  EXPECT_EQ(Values(ptr.output), std::vector<std::string>{"    host = host17.zone.test."}) << ptr.output;
  EXPECT_EQ(Dig("PTR", "18.2.53.10.in-addr.arpa"), std::set<std::string>{"host17.zone.test."});

  RunResult missing = Query("A", "nosuch.zone.test");
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.output, "(NAME_ERR) failed to locate nosuch.zone.test.\n\n**complete**\n");

  RunResult noServer = Cli({"--server", "nosuch.test", "--type", "A", "host1.zone.test"});
  EXPECT_EQ(noServer.status, 1);
  EXPECT_EQ(noServer.output, "couldn't resolve the nameserver name!\n");

  RunResult refused = Query("ZONE", "other.test");
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.output, std::string("ERROR: Got a REFUSED response from ") + kBindAddress + " for other.test\n\n");
}

TEST_F(LookupAgainstBind, ZoneListingCountsWhatDigCounts) {
  const auto [digRecords, digMessages] = DigTransfer(kBindZone);
  ASSERT_GT(digRecords, kHosts);
  EXPECT_GT(digMessages, 1) << "the transfer should span several large messages";
  RunResult r = Query("ZONE", kBindZone);
  EXPECT_EQ(r.status, 0);
  const std::vector<std::string> lines = Lines(r.output);
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[lines.size() - 2], ";** Received " + std::to_string(digRecords - 1) + " records for zone.test from " +
                                         kBindAddress);
  EXPECT_EQ(lines.back(), "");
  EXPECT_EQ(lines[0], "; zone \"zone.test\" last serial 2024121701");
  EXPECT_TRUE(std::regex_match(lines[1], std::regex("; from 10\\.53\\.0\\.1 at \\d\\d:\\d\\d:\\d\\d"))) << lines[1];
  EXPECT_EQ(lines[2], "$ORIGIN test.");
  EXPECT_EQ(lines[3], "zone            IN SOA   ns1.zone.test. admin.zone.test. (");
  EXPECT_EQ(lines[4], "                2024121701 3600 600 86400 300)");
  const std::set<std::string> all(lines.begin(), lines.end());
  for (const char* expected :
       {"$ORIGIN zone.test", "host17          IN A     10.53.2.18", "www             IN CNAME host1.zone.test.",
        "info            IN HINFO \"PDP-11\" \"UNIX\"", "rp              IN RP    joe.people.zone.test. info.zone.test.",
        "_sip._udp       IN SRV   0 5 5060 host2.zone.test.", "                IN CAA   0 issue \"ca.example\""})
    EXPECT_TRUE(all.count(expected)) << expected;
  for (const auto& l : lines) EXPECT_FALSE(l.find("TYPE") != std::string::npos) << l;
}

// The records of a listing as "OWNER CLASS TYPE DATA", so they can be set against dig's. What is
// undone here is only the listing's own layout: owners relative to the $ORIGIN lines (or left blank
// for "same as before", or "@") are written out in full, the SOA's two lines become one, the runs of
// blanks between the columns become one blank, and the heading and count comment lines are dropped.
std::vector<std::string> ListingRecords(const std::string& output, const std::string& zone) {
  std::vector<std::string> records;
  const std::vector<std::string> lines = Lines(output);
  std::string origin;
  std::string previous = zone + ".";
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::string line = lines[i];
    if (line.empty() || line.starts_with(";")) continue;
    if (line.starts_with("$ORIGIN ")) {
      origin = line.substr(8);
      if (!origin.ends_with(".")) origin += '.';
      continue;
    }
    if (line.ends_with(" (") && i + 1 < lines.size()) {
      std::string more = lines[++i];
      more.erase(0, more.find_first_not_of(' '));
      if (more.ends_with(")")) more.pop_back();
      line = line.substr(0, line.size() - 2) + " " + more;
    }
    std::istringstream in(line);
    std::string owner, rclass, type;
    if (line[0] != ' ') in >> owner;
    in >> rclass >> type;
    std::string data;
    std::getline(in >> std::ws, data);
    if (owner.empty()) owner = previous;
    else if (owner == "@") owner = zone + ".";
    else if (!owner.ends_with(".")) owner += "." + origin;
    previous = owner;
    records.push_back(owner + " " + rclass + " " + type + " " + data);
  }
  return records;
}

// dig's transfer as "OWNER CLASS TYPE DATA": the TTL left out (the listing has no TTL column) and the
// closing SOA too (the listing does not show it); the tabs between the fields become one blank.
std::vector<std::string> DigRecords(const std::string& output) {
  std::vector<std::string> records;
  for (const auto& line : Lines(output)) {
    if (line.empty() || line.starts_with(";")) continue;
    std::istringstream in(line);
    std::string owner, ttl, rclass, type, data;
    in >> owner >> ttl >> rclass >> type;
    std::getline(in >> std::ws, data);
    records.push_back(owner + " " + rclass + " " + type + " " + data);
  }
  if (!records.empty()) records.pop_back();
  return records;
}

TEST_F(LookupAgainstBind, ZoneListingPrintsEachRecordAsDigDoes) {
  for (const std::string zone : {kBindZone, kBindSignedZone, kBindNsec3Zone}) {
    RunResult r = Query("ZONE", zone);
    EXPECT_EQ(r.status, 0) << zone;
    RunResult dig = ns_->Exec({"dig", std::string("@") + kBindAddress, "AXFR", zone, "+nocmd", "+nostats"});
    ASSERT_EQ(dig.status, 0) << dig.output;
    std::vector<std::string> ours = ListingRecords(r.output, zone);
    std::vector<std::string> theirs = DigRecords(dig.output);
    ASSERT_GT(theirs.size(), 5u) << dig.output;
    // The same transfer order is not promised from one transfer to the next; each record is.
    std::sort(ours.begin(), ours.end());
    std::sort(theirs.begin(), theirs.end());
    std::vector<std::string> onlyOurs, onlyDig;
    std::set_difference(ours.begin(), ours.end(), theirs.begin(), theirs.end(), std::back_inserter(onlyOurs));
    std::set_difference(theirs.begin(), theirs.end(), ours.begin(), ours.end(), std::back_inserter(onlyDig));
    EXPECT_TRUE(onlyOurs.empty() && onlyDig.empty())
        << zone << "\nonly in ours:\n" << ::testing::PrintToString(onlyOurs) << "\nonly in dig's:\n"
        << ::testing::PrintToString(onlyDig);
    EXPECT_EQ(ours.size(), theirs.size()) << zone;
  }
}

TEST_F(LookupAgainstBind, ReverseZoneOfANumber) {
  const auto [digRecords, digMessages] = DigTransfer(kBindReverseZone);
  ASSERT_GT(digRecords, kHosts);
  RunResult r = Query("ZONE", "10.53");
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.output.find(";** Received " + std::to_string(digRecords - 1) + " records for 53.10.in-addr.arpa from " +
                          kBindAddress + "\n"),
            std::string::npos)
      << r.output.substr(r.output.size() > 300 ? r.output.size() - 300 : 0);
  EXPECT_NE(r.output.find("18.2            IN PTR   host17.zone.test.\n"), std::string::npos);
}

// --json: one document with the inputs, a typed row per record, the reply's summary and the outcome.
TEST_F(LookupAgainstBind, JsonDocument) {
  auto run = [](std::vector<std::string> args) {
    args.insert(args.begin(), "--json");
    RunResult r = Cli(args);
    nlohmann::json doc = nlohmann::json::parse(r.output, nullptr, false);
    EXPECT_FALSE(doc.is_discarded()) << r.output;
    return std::make_pair(r.status, doc);
  };

  auto [srvStatus, srv] = run({"--server", kBindAddress, "--type", "SRV", "_sip._tcp.zone.test"});
  EXPECT_EQ(srvStatus, 0);
  EXPECT_EQ(srv["tool"], "lookup");
  EXPECT_EQ(srv["inputs"], (nlohmann::json{{"name", "_sip._tcp.zone.test"},
                                           {"type", "SRV"},
                                           {"server", kBindAddress},
                                           {"query_name", "_sip._tcp.zone.test"},
                                           {"query_type", "SRV"}}));
  // The two SRV answers, and the target's address that the server adds in the additional section.
  ASSERT_EQ(srv["rows"].size(), 3u) << srv.dump(2);
  EXPECT_EQ(srv["rows"][2]["section"], "additional");
  EXPECT_EQ(srv["rows"][2]["address"], "10.53.2.4");
  std::set<std::string> targets;
  for (const auto& row : srv["rows"]) {
    if (row["section"] != "answer") continue;
    EXPECT_EQ(row["name"], "_sip._tcp.zone.test.");
    EXPECT_EQ(row["ttl"], 3600);
    EXPECT_EQ(row["class"], "IN");
    EXPECT_EQ(row["type"], "SRV");
    EXPECT_EQ(row["port"], 5061);
    targets.insert(row["data"].get<std::string>());
    if (row["priority"] == 10) {
      EXPECT_EQ(row["target"], "host3.zone.test.");
    }
  }
  EXPECT_EQ(targets, Dig("SRV", "_sip._tcp.zone.test"));
  EXPECT_EQ(srv["summary"]["rcode"], "NOERROR");
  EXPECT_EQ(srv["summary"]["counts"]["answer"], 2);
  EXPECT_EQ(srv["summary"]["flags"], (nlohmann::json{"qr", "aa", "rd"}));
  EXPECT_EQ(srv["summary"]["edns"]["udp"], 1232) << "the server's OPT record, not a row";
  EXPECT_EQ(srv["outcome"], (nlohmann::json{{"status", "ok"}, {"exit", 0}}));

  auto [v6Status, v6] = run({"--server", kBindAddress, "--type", "AAAA", "v6.zone.test"});
  EXPECT_EQ(v6Status, 0);
  std::set<std::string> addresses;
  for (const auto& row : v6["rows"]) addresses.insert(row["address"].get<std::string>());
  EXPECT_EQ(addresses, Dig("AAAA", "v6.zone.test"));

  auto [missingStatus, missing] = run({"--server", kBindAddress, "--type", "A", "nosuch.zone.test"});
  EXPECT_EQ(missingStatus, 1);
  EXPECT_EQ(missing["summary"]["rcode"], "NXDOMAIN");
  EXPECT_EQ(missing["rows"].size(), 1u) << "the SOA of the authority section";
  EXPECT_EQ(missing["outcome"]["status"], "failed");
  EXPECT_EQ(missing["outcome"]["message"], "(NAME_ERR) failed to locate nosuch.zone.test.");

  auto [zoneStatus, zone] = run({"--server", kBindAddress, "--type", "ZONE", kBindSignedZone});
  EXPECT_EQ(zoneStatus, 0);
  EXPECT_EQ(zone["summary"]["complete"], true);
  EXPECT_EQ(zone["summary"]["records"], zone["rows"].size());
  ASSERT_FALSE(zone["rows"].empty());
  EXPECT_EQ(zone["rows"][0]["type"], "SOA");
  EXPECT_EQ(zone["rows"][0]["serial"], 1);

  auto [stackStatus, stack] = run({"stackhost.test"});
  EXPECT_EQ(stackStatus, 0);
  ASSERT_EQ(stack["rows"].size(), 1u) << stack.dump(2);
  EXPECT_EQ(stack["rows"][0]["address"], "10.53.0.7");
  EXPECT_EQ(stack["summary"]["aliases"], (nlohmann::json{"alias1.test"}));
}

TEST_F(LookupAgainstBind, StackUsesTheSystemResolver) {
  struct Case {
    std::string name;
    int status;
    std::string output;
  } cases[] = {
      {"stackhost.test", 0,
       "looking up stackhost.test\nOfficial name: stackhost.test\nIP address: 10.53.0.7\nAliases: alias1.test\n"},
      {"10.53.0.7", 0,
       "looking up 10.53.0.7\nOfficial name: stackhost.test\nIP address: 10.53.0.7\nAliases: alias1.test\n"},
      {"nosuch.test", 1, "looking up nosuch.test\nFailed to resolve name nosuch.test\n"},
  };
  for (const auto& c : cases) {
    RunResult r = Cli({c.name});
    EXPECT_EQ(r.status, c.status) << c.name;
    EXPECT_EQ(r.output, c.output) << c.name;
  }
}

}  // namespace
}  // namespace tralbex::testing
