#include "dns/lookup.h"

#include <atomic>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "dns/message_builder.h"
#include "dns/test_servers.h"
#include "net/errors.h"

namespace tralbex {
namespace {

TEST(LookupQuestion, ReverseGuessAndTypeFixes) {
  struct Case {
    const char* what;
    const char* name;
    uint16_t type;
    const char* sentName;
    uint16_t sentType;
  } cases[] = {
      {"address with type A becomes a PTR query", "10.1.2.3", 1, "3.2.1.10.in-addr.arpa", 12},
      {"address with type MX too", "192.168.10.20", 15, "20.10.168.192.in-addr.arpa", 12},
      {"name with type PTR becomes an A query", "host1", 12, "host1", 1},
      {"in-addr.arpa name stays a PTR query", "1.2.3.4.in-addr.arpa", 12, "1.2.3.4.in-addr.arpa", 12},
      {"trailing dot is dropped", "host1.zone.test.", 15, "host1.zone.test", 15},
      {"trailing dot dropped before the guess", "10.1.2.3.", 1, "3.2.1.10.in-addr.arpa", 12},
      {"a lone dot stays", ".", 2, ".", 2},
      {"six characters are too short for the guess", "1.2.34", 1, "1.2.34", 1},
      {"digits but not an address", "1.2.3.4.5", 1, "1.2.3.4.5", 1},
      {"all records", "zone.test", kDnsRequestAll, "zone.test", kDnsRequestAll},
  };
  for (const auto& c : cases) {
    LookupQuestion q = LookupQuestionFor(c.name, c.type);
    EXPECT_EQ(q.name, c.sentName) << c.what;
    EXPECT_EQ(q.type, c.sentType) << c.what;
  }
}

struct LookupRun {
  StringOutput out;
  RunState state{Idle};
  std::vector<uintptr_t> notes;
  std::vector<int> statesAtNotes;
  std::atomic<bool> closed{false};  // the closing notification came: the worker is done with the run
  CallbackPage page{[this](unsigned message, uintptr_t wParam, intptr_t) {
    if (message == WM_TOOL_NOTIFY0) {
      notes.push_back(wParam);
      statesAtNotes.push_back(state.load());
      if (wParam == 0xFFFFFFFF) closed.store(true);
    }
    return intptr_t{0};
  }};
  LookupRequest Request(uint16_t port, std::string name, uint16_t type, bool verbose = false) {
    LookupRequest r;
    r.output = &out;
    r.page = &page;
    r.server = "127.0.0.1";
    r.name = std::move(name);
    r.queryType = type;
    r.verbose = verbose;
    r.runState = &state;
    r.port = port;
    return r;
  }
};

// The question of a query, without the header and without the OPT record that follows it.
std::vector<uint8_t> QuestionOf(const std::vector<uint8_t>& query) {
  const std::size_t end = dns_first_answer(query).value_or(query.size());
  return std::vector<uint8_t>(query.begin() + 12, query.begin() + static_cast<std::ptrdiff_t>(end));
}

void AppendQuestion(MessageBuilder& m, const std::vector<uint8_t>& query) {
  const auto question = QuestionOf(query);
  m.bytes.insert(m.bytes.end(), question.begin(), question.end());
}

// Sends an A reply for the query it got, `id` taken from the query unless told otherwise.
void SendReply(int fd, const std::vector<uint8_t>& query, const sockaddr_in& to, std::optional<uint16_t> id = {}) {
  MessageBuilder m;
  m.Header(id ? *id : DnsGet16(query, 0), 0x8180, 1, 1);
  const auto question = QuestionOf(query);
  m.bytes.insert(m.bytes.end(), question.begin(), question.end());
  m.Pointer(12).Record(1).U32(0x0A000105).End();
  ::sendto(fd, m.bytes.data(), m.Size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
}

TEST(LookupWorker, PrintsTheReply) {
  UdpResponder server([](int fd, const std::vector<uint8_t>& q, const sockaddr_in& from) { SendReply(fd, q, from); });
  LookupRun run;
  EXPECT_EQ(LookupWorker(run.Request(server.port, "host5.zone.test.", 1)), LookupOutcome::Answered);
  EXPECT_EQ(run.out.Text(), "host5.zone.test.\r\n    10.0.1.5\r\n\r\n**complete**\r\n");
  EXPECT_EQ(run.notes, (std::vector<uintptr_t>{0, 0xFFFFFFFF}));
  EXPECT_EQ(run.statesAtNotes, (std::vector<int>{Running, Idle}));
  EXPECT_EQ(run.state.load(), Idle);
  ASSERT_GT(server.lastQuery.size(), 12u);
  EXPECT_EQ(DnsGet16(server.lastQuery, 2), kDnsFlagRd);
  EXPECT_NE(server.lastFrom.sin_port, htons(kDnsPort)) << "the query must not hold the DNS port";
}

// Queries offer EDNS(0) with a 1232-byte payload; a server that answers FORMERR or NOTIMP to that gets
// the query again without the OPT record, and only that second reply is shown.
TEST(LookupWorker, EdnsAndTheFallbackForServersWithoutIt) {
  for (uint16_t refusal : {uint16_t{0x8181}, uint16_t{0x8184}}) {
    UdpResponder server(
        [refusal](int fd, const std::vector<uint8_t>& q, const sockaddr_in& from) {
          if (DnsGet16(q, 10) != 0) {  // the OPT record: refuse it
            MessageBuilder m;
            m.Header(DnsGet16(q, 0), refusal, 1, 0);
            AppendQuestion(m, q);
            ::sendto(fd, m.bytes.data(), m.Size(), 0, reinterpret_cast<const sockaddr*>(&from), sizeof from);
          } else {
            SendReply(fd, q, from);
          }
        },
        2);
    LookupRun run;
    EXPECT_EQ(LookupWorker(run.Request(server.port, "host5.zone.test", 1)), LookupOutcome::Answered) << refusal;
    EXPECT_EQ(run.out.Text(), "host5.zone.test.\r\n    10.0.1.5\r\n\r\n**complete**\r\n");
    ASSERT_EQ(server.queries.size(), 2u);
    const auto& first = server.queries[0];
    const std::size_t question = dns_first_answer(first).value_or(0);
    ASSERT_EQ(first.size(), question + kDnsOptRecordSize);
    EXPECT_EQ(DnsGet16(first, question + 1), kDnsTypeOpt);
    EXPECT_EQ(DnsGet16(first, question + 3), 1232);
    EXPECT_EQ(DnsGet16(server.queries[1], 10), 0) << "the second query goes without EDNS";
    EXPECT_NE(DnsGet16(server.queries[1], 0), DnsGet16(first, 0)) << "with an ID of its own";
  }
}

// The OPT record of a reply is shown in verbose mode as the EDNS pseudo-section, not as a record.
TEST(LookupWorker, VerboseShowsTheOptPseudoSection) {
  UdpResponder server([](int fd, const std::vector<uint8_t>& q, const sockaddr_in& from) {
    MessageBuilder m;
    m.Header(DnsGet16(q, 0), 0x8580, 1, 1, 0, 1);
    AppendQuestion(m, q);
    m.Pointer(12).Record(kDnsTypeAaaa).U32(0x20010db8).U32(0).U32(0).U32(1).End();
    m.U8(0).Record(kDnsTypeOpt, 1232, 0x8000).U16(10).U16(2).U16(0xabcd).End();
    ::sendto(fd, m.bytes.data(), m.Size(), 0, reinterpret_cast<const sockaddr*>(&from), sizeof from);
  });
  LookupRun run;
  EXPECT_EQ(LookupWorker(run.Request(server.port, "v6.zone.test", kDnsTypeAaaa, true)), LookupOutcome::Answered);
  const std::string text = run.out.Text();
  EXPECT_NE(text.find("ANSWERS:\r\n->  v6.zone.test.\r\n    type = AAAA, class = 1, ttl = 3600, dlen = 16\r\n"
                      "    IPv6 address = 2001:db8::1\r\n"
                      "OPT PSEUDOSECTION:\r\n    EDNS: version: 0, flags: do; udp: 1232\r\n    COOKIE: abcd\r\n"),
            std::string::npos)
      << text;
  EXPECT_EQ(text.find("ADDITIONAL RECORDS:"), std::string::npos) << text;
}

// Replies a hostile server sends: each ends with the reason after the server's name, and the run fails.
TEST(LookupWorker, MalformedRepliesNameTheServerAndFail) {
  struct Case {
    const char* what;
    std::function<void(MessageBuilder&, const std::vector<uint8_t>& query)> build;
    const char* line;
  } cases[] = {
      {"compression loop",
       [](MessageBuilder& m, const std::vector<uint8_t>& q) {
         m.Header(DnsGet16(q, 0), 0x8180, 1, 1);
         AppendQuestion(m, q);
         m.Pointer(static_cast<uint16_t>(m.Size())).Record(1).U32(1).End();
       },
       "malformed reply from 127.0.0.1: ANSWERS record 1: compression loop"},
      {"pointer past the end",
       [](MessageBuilder& m, const std::vector<uint8_t>& q) {
         m.Header(DnsGet16(q, 0), 0x8180, 1, 1);
         AppendQuestion(m, q);
         m.Pointer(0x3FFF).Record(1).U32(1).End();
       },
       "malformed reply from 127.0.0.1: ANSWERS record 1: pointer past the end"},
      {"name over 255 bytes",
       [](MessageBuilder& m, const std::vector<uint8_t>& q) {
         m.Header(DnsGet16(q, 0), 0x8180, 1, 1);
         AppendQuestion(m, q);
         for (int i = 0; i < 5; ++i) m.U8(63).Raw(std::string(63, 'x'));
         m.U8(0).Record(1).U32(1).End();
       },
       "malformed reply from 127.0.0.1: ANSWERS record 1: name over 255 bytes"},
      {"2-byte reply", [](MessageBuilder& m, const std::vector<uint8_t>& q) { m.U16(DnsGet16(q, 0)); },
       "malformed reply from 127.0.0.1: reply of 2 bytes is shorter than a header"},
  };
  for (const auto& c : cases) {
    UdpResponder server([&](int fd, const std::vector<uint8_t>& q, const sockaddr_in& from) {
      MessageBuilder m;
      c.build(m, q);
      ::sendto(fd, m.bytes.data(), m.Size(), 0, reinterpret_cast<const sockaddr*>(&from), sizeof from);
    });
    LookupRun run;
    EXPECT_EQ(LookupWorker(run.Request(server.port, "host5.zone.test", 1)), LookupOutcome::Failed) << c.what;
    EXPECT_TRUE(run.out.Text().ends_with(std::string(c.line) + "\r\n\r\n**complete**\r\n")) << run.out.Text();
  }
}

// A reply with TC set is asked again over TCP on the same port, and the TCP answer is what is shown.
TEST(LookupWorker, TruncatedReplyIsRetriedOverTcp) {
  UdpResponder udp([](int fd, const std::vector<uint8_t>& q, const sockaddr_in& from) {
    MessageBuilder m;
    m.Header(DnsGet16(q, 0), 0x8380, 1, 0);  // TC, no answers
    AppendQuestion(m, q);
    ::sendto(fd, m.bytes.data(), m.Size(), 0, reinterpret_cast<const sockaddr*>(&from), sizeof from);
  });
  int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  int one = 1;
  ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(udp.port);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ::listen(listener, 1);
  uint16_t tcpQueryType = 0;
  std::thread tcp([&] {
    int fd = ::accept(listener, nullptr, nullptr);
    if (fd < 0) return;
    std::vector<uint8_t> q(1024);
    const int n = dns_recv_tcp(fd, q, 2000);
    if (n > 12) {
      q.resize(static_cast<std::size_t>(n));
      const auto question = QuestionOf(q);
      tcpQueryType = DnsGet16(question, question.size() - 4);
      MessageBuilder m;
      m.Header(DnsGet16(q, 0), 0x8180, 1, 2);
      m.bytes.insert(m.bytes.end(), question.begin(), question.end());
      m.Pointer(12).Record(1).U32(0x0A000105).End();
      m.Pointer(12).Record(1).U32(0x0A000106).End();
      dns_send_tcp(fd, m.bytes);
    }
    ::close(fd);
  });
  LookupRun run;
  EXPECT_EQ(LookupWorker(run.Request(udp.port, "host5.zone.test", 1)), LookupOutcome::Answered);
  tcp.join();
  ::close(listener);
  EXPECT_EQ(tcpQueryType, kDnsTypeA);
  EXPECT_EQ(run.out.Text(),
            "truncated reply, retrying over TCP\r\nhost5.zone.test.\r\n    10.0.1.5\r\nhost5.zone.test.\r\n"
            "    10.0.1.6\r\n\r\n**complete**\r\n");
}

TEST(LookupWorker, IgnoresDatagramsThatAreNotTheReply) {
  UdpResponder server([](int fd, const std::vector<uint8_t>& q, const sockaddr_in& from) {
    const uint16_t id = DnsGet16(q, 0);
    SendReply(fd, q, from, static_cast<uint16_t>(id + 1));  // another query's reply
    int other = ::socket(AF_INET, SOCK_DGRAM, 0);           // someone else entirely
    SendReply(other, q, from);
    ::close(other);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    SendReply(fd, q, from);
  });
  LookupRun run;
  EXPECT_EQ(LookupWorker(run.Request(server.port, "host5.zone.test", 1)), LookupOutcome::Answered);
  EXPECT_EQ(run.out.Text(), "host5.zone.test.\r\n    10.0.1.5\r\n\r\n**complete**\r\n");
}

// The query leaves from a port the system picks, never from port 53: holding 53 through the wait would
// keep a local DNS server from starting. Only a process allowed to bind 53 can show it.
TEST(LookupWorker, QueryLeavesFromAnyPortNot53) {
  {
    Socket probe(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(53);
    if (::bind(probe.get(), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
      GTEST_SKIP() << "port 53 cannot be bound here (no privilege, or in use)";
  }
  UdpResponder server([](int fd, const std::vector<uint8_t>& q, const sockaddr_in& from) { SendReply(fd, q, from); });
  LookupRun run;
  EXPECT_EQ(LookupWorker(run.Request(server.port, "host5.zone.test", 1)), LookupOutcome::Answered);
  EXPECT_NE(ntohs(server.lastFrom.sin_port), 53) << run.out.Text();
}

TEST(LookupWorker, NoReplyTimesOut) {
  UdpResponder server(nullptr);
  LookupRun run;
  LookupRequest request = run.Request(server.port, "host5.zone.test", 1);
  request.timeoutMs = 1000;
  EXPECT_EQ(LookupWorker(request), LookupOutcome::Failed);
  EXPECT_EQ(run.out.Text(), "Timed out: no answer from 127.0.0.1 within 1 s\r\n\r\n**complete**\r\n");
}

TEST(LookupWorker, StopEndsTheWaitWithinASecond) {
  UdpResponder server(nullptr);
  LookupRun run;
  LookupRequest request = run.Request(server.port, "host5.zone.test", 1);
  const auto start = std::chrono::steady_clock::now();
  std::thread worker([&] { LookupWorker(request); });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  run.state.store(StopRequested);
  worker.join();
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_LT(took, std::chrono::milliseconds(1500));
  EXPECT_EQ(run.out.Text(), "*** cancelled ***\r\n");
  EXPECT_EQ(run.state.load(), Idle);
}

// The page sets Running and starts the worker; a Stop pressed before the worker runs is kept.
TEST(LookupWorker, StopBeforeTheWorkerRunsIsKept) {
  UdpResponder server(nullptr);
  LookupRun run;
  LookupRequest request = run.Request(server.port, "host5.zone.test", 1);
  run.state.store(StopRequested);
  const auto start = std::chrono::steady_clock::now();
  LookupWorker(request);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1500));
  EXPECT_EQ(run.out.Text(), "*** cancelled ***\r\n");
  EXPECT_EQ(run.state.load(), Idle);
}

TEST(LookupWorker, ZoneOfANumberListsItsReverseZone) {
  MessageBuilder refused;
  refused.Header(1, 0x8005, 1, 0).Question("1.10.in-addr.arpa", 6);
  ScriptedServer server(refused.bytes, {});
  LookupRun run;
  EXPECT_EQ(LookupWorker(run.Request(server.port, "10.1", kDnsRequestZone)), LookupOutcome::Failed);
  EXPECT_EQ(run.out.Text(), "ERROR: Got a REFUSED response from 127.0.0.1 for 1.10.in-addr.arpa\r\n\r\n");
}

TEST(LookupWorker, StopEndsAZoneListingWithItsCount) {
  MessageBuilder soa;
  soa.Header(1, 0x8400, 1, 0).Question("zone.test", 6);
  std::vector<uint8_t> stream;  // the opening SOA and one record, then nothing while the connection stays
  MessageBuilder first;
  first.Header(7, 0x8400, 1, 2).Question("zone.test", kDnsTypeAxfr);
  first.Name("zone.test").Record(6).Name("ns1.zone.test").Name("admin.zone.test").U32(1).U32(2).U32(3).U32(4).U32(5).End();
  first.Name("a.zone.test").Record(1).U32(1).End();
  // Built in one go: GCC 12 at -O2 with the thread sanitizer warns falsely about push_back on an
  // empty vector here.
  stream = {static_cast<uint8_t>(first.Size() >> 8), static_cast<uint8_t>(first.Size())};
  stream.insert(stream.end(), first.bytes.begin(), first.bytes.end());
  ScriptedServer server(soa.bytes, stream, false);
  LookupRun run;
  LookupRequest request = run.Request(server.port, "zone.test", kDnsRequestZone);
  LookupOutcome outcome = LookupOutcome::Answered;
  const auto start = std::chrono::steady_clock::now();
  std::thread worker([&] { outcome = LookupWorker(request); });
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  run.state.store(StopRequested);
  worker.join();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2000));
  EXPECT_EQ(outcome, LookupOutcome::Cancelled);
  EXPECT_TRUE(run.out.Text().ends_with(";** Received 2 records for zone.test from 127.0.0.1\r\n\r\n*** cancelled ***\r\n"))
      << run.out.Text();
}

TEST(StartLookup, RunsOnItsOwnThread) {
  UdpResponder server([](int fd, const std::vector<uint8_t>& q, const sockaddr_in& from) { SendReply(fd, q, from); });
  LookupRun run;
  run.state.store(Running);
  ASSERT_TRUE(StartLookup(run.Request(server.port, "host5.zone.test", 1, true)));
  for (int i = 0; i < 300 && run.state.load() != Idle; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(run.state.load(), Idle);
  // The closing notification follows Idle; the run may go only after it.
  for (int i = 0; i < 300 && !run.closed.load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(run.closed.load());
  EXPECT_NE(run.out.Text().find("ANSWERS:\r\n->  host5.zone.test.\r\n"), std::string::npos);
}

}  // namespace
}  // namespace tralbex
