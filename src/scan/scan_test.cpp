#include "scan/scan.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include "net/settings.h"

namespace tralbex {
namespace {

using Clock = std::chrono::steady_clock;
long long MsSince(Clock::time_point t0) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count();
}

uint32_t Ip(const char* dotted) {
  in_addr a{};
  inet_pton(AF_INET, dotted, &a);
  return a.s_addr;
}

// ---- The range fields ----

struct RangeCase {
  const char* what;
  std::array<const char*, 6> fields;
  RangeCheck check;
  std::array<int, 6> shown;  // the values written back (kOk only)
};

const RangeCase kRangeCases[] = {
    {"a /24", {"10", "0", "0", "1", "0", "254"}, RangeCheck::kOk, {10, 0, 0, 1, 0, 254}},
    {"a single address", {"10", "0", "0", "7", "0", "7"}, RangeCheck::kOk, {10, 0, 0, 7, 0, 7}},
    {"blanks around numbers", {" 10", "0 ", "0", "1", "0", "+9"}, RangeCheck::kOk, {10, 0, 0, 1, 0, 9}},
    {"values above 255 are clamped", {"300", "0", "0", "1", "0", "999"}, RangeCheck::kOk, {255, 0, 0, 1, 0, 255}},
    {"negative values are clamped", {"-5", "0", "0", "-1", "0", "3"}, RangeCheck::kOk, {0, 0, 0, 0, 0, 3}},
    {"across third bytes", {"10", "0", "1", "10", "2", "20"}, RangeCheck::kOk, {10, 0, 1, 10, 2, 20}},
    {"huge numbers clamp too", {"99999999999999999999", "0", "0", "1", "0", "2"}, RangeCheck::kOk,
     {255, 0, 0, 1, 0, 2}},
    {"end fourth below start fourth, although the end is higher", {"10", "0", "1", "200", "2", "10"},
     RangeCheck::kReversed, {}},
    {"end third below start third", {"10", "0", "5", "1", "4", "254"}, RangeCheck::kReversed, {}},
    {"start above end", {"10", "0", "0", "9", "0", "8"}, RangeCheck::kReversed, {}},
    {"letters", {"10", "a", "0", "1", "0", "2"}, RangeCheck::kNotNumber, {}},
    {"number then letters", {"10", "0", "0", "1x", "0", "2"}, RangeCheck::kNotNumber, {}},
    {"empty field", {"10", "0", "", "1", "0", "2"}, RangeCheck::kNotNumber, {}},
};

TEST(CheckScanRange, Table) {
  for (const auto& c : kRangeCases) {
    ScanRangeFields f;
    for (std::size_t i = 0; i < 6; ++i) f.text[i] = c.fields[i];
    ScanRange r;
    std::array<int, 6> shown{};
    EXPECT_EQ(CheckScanRange(f, r, shown), c.check) << c.what;
    if (c.check == RangeCheck::kOk) {
      EXPECT_EQ(shown, c.shown) << c.what;
      EXPECT_EQ(r.a, c.shown[0]) << c.what;
      EXPECT_EQ(r.d2, c.shown[5]) << c.what;
    }
  }
  EXPECT_EQ(RangeCheckMessage(RangeCheck::kReversed), "Beginning Address must be less that the Ending Address!");
}

TEST(ScanRange, CountsNeverIncludeByte255) {
  EXPECT_EQ(ScanAddressCount({10, 0, 0, 1, 0, 255}), 254u);
  EXPECT_EQ(ScanAddressCount({10, 0, 0, 255, 0, 255}), 0u);
  EXPECT_EQ(ScanAddressCount({10, 0, 0, 0, 255, 255}), 256u * 255u);
  EXPECT_LE(ScanAddressCount({10, 0, 0, 0, 255, 255}), kScanMaxAddresses);
}

TEST(DefaultScanRange, FromAddressAndMask) {
  ScanRange r = DefaultScanRange(Ip("192.168.10.77"), Ip("255.255.255.0"), 0);
  EXPECT_EQ(ScanStartText(r), "192.168.10.1");
  EXPECT_EQ(ScanEndText(r), "192.168.10.254");
  r = DefaultScanRange(Ip("10.1.5.9"), Ip("255.255.252.0"), 0);
  EXPECT_EQ(ScanStartText(r), "10.1.4.1");
  EXPECT_EQ(ScanEndText(r), "10.1.7.254");
  r = DefaultScanRange(0, 0, Ip("172.16.3.40"));
  EXPECT_EQ(ScanStartText(r), "172.16.3.1");
  EXPECT_EQ(ScanEndText(r), "172.16.3.254");
}

TEST(ScanPorts, Checks) {
  EXPECT_TRUE(CheckScanPorts(1, 65535, nullptr));
  EXPECT_TRUE(CheckScanPorts(80, 80, nullptr));
  std::string why;
  EXPECT_FALSE(CheckScanPorts(0, 10, &why));
  EXPECT_FALSE(why.empty());
  EXPECT_FALSE(CheckScanPorts(1, 65536, nullptr));
  EXPECT_FALSE(CheckScanPorts(100, 99, nullptr));
}

TEST(ScanServices, ParsesNamesInAnyCase) {
  uint32_t bits = 0;
  EXPECT_TRUE(ParseScanServices("echo,TIME, http,dns", bits));
  EXPECT_EQ(bits, kScanEcho | kScanTime | kScanHttp | kScanDns);
  std::string bad;
  EXPECT_FALSE(ParseScanServices("echo,snmp", bits, &bad));
  EXPECT_EQ(bad, "snmp");
  EXPECT_TRUE(ParseScanServices("", bits));
  EXPECT_EQ(bits, 0u);
}

// ---- Settings and the legacy profile ----

TEST(ScanSettings, DefaultsClampAndPorts) {
  MemorySettingsStore store;
  ScanSettings s = LoadScanSettings(store);
  EXPECT_EQ(s.timeout, 300);
  EXPECT_EQ(s.port1, 1);
  EXPECT_EQ(s.port2, 127);
  store.WriteIntSetting("Scan", "Timeout", 0);
  EXPECT_EQ(LoadScanSettings(store).timeout, 200);
  s.timeout = 600000;
  s.port1 = 0;  // stored as typed
  SaveScanSettings(store, s);
  EXPECT_EQ(store.ReadIntSetting("Scan", "Timeout", 0), kScanMaxTimeout);
  EXPECT_EQ(store.ReadIntSetting("Scan", "Port1", 9), 0);
}

TEST(ScanProfile, LegacyValues) {
  MemorySettingsStore legacy;
  EXPECT_EQ(ReadScanProfile(legacy).mask, kScanAllIp);
  EXPECT_EQ(ReadScanProfile(legacy).resolve, 0);
  legacy.WriteIntSetting("Skylume", "ScanMask", 0);
  EXPECT_EQ(ReadScanProfile(legacy).mask, kScanAllIp) << "a stored 0 means All IP";
  legacy.WriteIntSetting("Skylume", "ScanMask", static_cast<int>(kScanHttp | kScanDns));
  legacy.WriteIntSetting("Skylume", "ScanSNMP", 1);
  legacy.WriteIntSetting("Skylume", "ScanResolve", 1);
  EXPECT_EQ(ReadScanProfile(legacy).mask, kScanHttp | kScanDns | kScanSnmp);
  EXPECT_EQ(ReadScanProfile(legacy).resolve, 1);
}

// ---- Results ----

TEST(ScanResults, SortedAndAHostFoundAgainKeepsOneLine) {
  ScanResults r;
  r.AddResultLine("010.000.000.020 HTTP");
  r.AddResultLine("010.000.000.005 FTP");
  r.AddResultLine("010.000.000.100\tname");
  r.AddResultLine("010.000.000.020 ECHO TIME");
  ASSERT_EQ(r.Size(), 3u);
  EXPECT_EQ(r.Lines()[0], "010.000.000.005 FTP");
  EXPECT_EQ(r.Lines()[1], "010.000.000.020 ECHO TIME");
  EXPECT_EQ(r.Lines()[2], "010.000.000.100\tname");
  EXPECT_EQ(ResultKey("010.000.000.100\tname"), "010.000.000.100");
  EXPECT_EQ(PaddedAddress(Ip("10.0.0.5")), "010.000.000.005");
  r.Clear();
  EXPECT_EQ(r.Size(), 0u);
}

TEST(DnsReply, OnlyTheQuerysIdAsAResponse) {
  const uint8_t query[] = {0x12, 0x34, 0x01, 0x00};
  const uint8_t good[] = {0x12, 0x34, 0x81, 0x80};
  const uint8_t otherId[] = {0x12, 0x35, 0x81, 0x80};
  const uint8_t notResponse[] = {0x12, 0x34, 0x01, 0x00};
  const uint8_t shortReply[] = {0x12};
  EXPECT_TRUE(DnsReplyMatches(query, good));
  EXPECT_FALSE(DnsReplyMatches(query, otherId));
  EXPECT_FALSE(DnsReplyMatches(query, notResponse));
  EXPECT_FALSE(DnsReplyMatches(query, shortReply));
}

// ---- The run, with a scripted echo ----

struct ScanRun {
  RunState state{Running};
  ScanResults results;
  StringStatus status;
  std::mutex mutex;
  std::vector<unsigned> messages;
  std::vector<std::string> added;
  CallbackPage page{[this](unsigned m, uintptr_t w, intptr_t) {
    std::lock_guard lock(mutex);
    messages.push_back(m);
    if (m == WM_TOOL_NOTIFY1) added.emplace_back(reinterpret_cast<const char*>(w));
    return intptr_t{0};
  }};
  ScanJob Job(ScanRange range, std::function<int(ProbeContext&)> echo) {
    ScanJob job;
    job.range = range;
    job.options = kScanAllIp;
    job.timeout = 300;
    job.status = &status;
    job.page = &page;
    job.runState = &state;
    job.results = &results;
    job.echo = std::move(echo);
    return job;
  }
};

// At most the host limit at once, a new host as soon as one ends, no pause that grows.
TEST(RunScan, BoundedConcurrencyWithoutPauses) {
#if defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "it times a hundred threads, which ThreadSanitizer slows past the bounds";
#endif
  ScanRun run;
  std::atomic<int> inFlight{0}, peak{0};
  auto echo = [&](ProbeContext& c) {
    int now = ++inFlight;
    int p = peak.load();
    while (now > p && !peak.compare_exchange_weak(p, now)) {
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(c.timeout));
    --inFlight;
    return 11010;  // no answer
  };
  ScanJob job = run.Job({127, 0, 0, 1, 0, 254}, echo);
  const auto t0 = Clock::now();
  const ScanOutcome o = RunScan(job);
  const auto took = MsSince(t0);
  EXPECT_EQ(peak.load(), 100);
  // 254 hosts of 300 ms each, 100 at a time: three rounds.
  EXPECT_GE(took, 890);
  EXPECT_LT(took, 1500);
  EXPECT_FALSE(o.stopped);
  EXPECT_EQ(run.state.load(), Idle);
  EXPECT_EQ(run.status.Text(), "scan exit at 127.0.0.254");
  EXPECT_EQ(run.results.Size(), 0u);
  // Run state first and last, then the end notification.
  ASSERT_GE(run.messages.size(), 3u);
  EXPECT_EQ(run.messages.front(), WM_TOOL_RUNSTATE);
  EXPECT_EQ(run.messages[run.messages.size() - 2], WM_TOOL_RUNSTATE);
  EXPECT_EQ(run.messages.back(), WM_TOOL_NOTIFY0);
}

TEST(RunScan, StopEndsWithinOneTimeout) {
#if defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "it times a hundred threads, which ThreadSanitizer slows past the bounds";
#endif
  ScanRun run;
  // The echo ignores the stop, as a real one in its wait does; the last address it was asked about.
  std::atomic<unsigned> lastPinged{0};
  auto echo = [&](ProbeContext& c) {
    const unsigned d = ntohl(c.target.sin_addr.s_addr) & 0xFF;
    unsigned seen = lastPinged.load();
    while (d > seen && !lastPinged.compare_exchange_weak(seen, d)) {
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(c.timeout));
    return 11010;
  };
  ScanJob job = run.Job({127, 0, 0, 1, 3, 254}, echo);
  job.timeout = 1000;
  Clock::time_point stoppedAt;
  std::thread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    stoppedAt = Clock::now();
    run.state = StopRequested;
  });
  const ScanOutcome o = RunScan(job);
  const auto ended = Clock::now();
  stopper.join();
  EXPECT_TRUE(o.stopped);
  // Measured from the stop itself, so a late stopper on a loaded machine does not count.
  EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(ended - stoppedAt).count(), 1000 + 300);
  EXPECT_EQ(run.state.load(), Idle);
  // No address starts after the stop, which came in the second round of a hundred; the status names
  // the last address started.
  EXPECT_GT(lastPinged.load(), 100u);
  EXPECT_LE(lastPinged.load(), 200u);
  EXPECT_EQ(run.status.Text(), "scan exit at 127.0.0." + std::to_string(lastPinged.load()));
}

// A reverse lookup that hangs (a name server that never answers) does not hold a Stop: the scan ends
// within one time-out, and the host whose name was pending is not listed.
TEST(RunScan, StopEndsWithinOneTimeoutWhileANameIsLookedUp) {
  ScanRun run;
  // The lookup waits until the test lets it go (5 s at most, so a scan that waits for it fails instead of
  // hanging); it owns what it uses, since the scan leaves it behind.
  struct Gate {
    std::mutex mutex;
    std::condition_variable open;
    bool released = false;
    std::atomic<int> lookups{0};
  };
  auto gate = std::make_shared<Gate>();
  ScanJob job = run.Job({127, 0, 0, 3, 0, 3}, [](ProbeContext&) { return 0; });
  job.timeout = 500;
  job.resolve = true;
  job.reverse = [gate](uint32_t) {
    ++gate->lookups;
    std::unique_lock lock(gate->mutex);
    gate->open.wait_for(lock, std::chrono::seconds(5), [&] { return gate->released; });
    return std::string("late.test");
  };
  std::thread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    run.state = StopRequested;
  });
  const auto t0 = Clock::now();
  const ScanOutcome o = RunScan(job);
  const auto took = MsSince(t0);
  stopper.join();
  {
    std::lock_guard lock(gate->mutex);
    gate->released = true;
  }
  gate->open.notify_all();
  EXPECT_EQ(gate->lookups.load(), 1);
  EXPECT_TRUE(o.stopped);
  EXPECT_LT(took, 300 + 500);
  EXPECT_EQ(run.results.Size(), 0u) << "the host whose name was pending is not listed";
  EXPECT_EQ(run.state.load(), Idle);
  EXPECT_EQ(run.status.Text(), "scan exit at 127.0.0.3");
}

TEST(RunScan, AllIpListsAnsweringHostsAndServicesNeedAService) {
  // Hosts .3 and .9 answer; every service port on 127.x is closed.
  auto echo = [](ProbeContext& c) {
    const uint32_t h = ntohl(c.target.sin_addr.s_addr) & 0xFF;
    return h == 3 || h == 9 ? 0 : 11010;
  };
  {
    ScanRun run;
    ScanJob job = run.Job({127, 0, 0, 1, 0, 10}, echo);
    job.options = kScanAllIp | kScanEcho | kScanHttp;
    const ScanOutcome o = RunScan(job);
    EXPECT_EQ(o.hostsAnswered, 2u);
    ASSERT_EQ(run.results.Size(), 2u);
    EXPECT_EQ(run.results.Lines()[0], "127.000.000.003");
    EXPECT_EQ(run.results.Lines()[1], "127.000.000.009");
    EXPECT_EQ(run.added.size(), 2u);
  }
  {
    ScanRun run;
    ScanJob job = run.Job({127, 0, 0, 1, 0, 10}, echo);
    job.options = kScanEcho | kScanHttp;
    RunScan(job);
    EXPECT_EQ(run.results.Size(), 0u) << "without All IP a host without services has no line";
  }
  {
    ScanRun run;
    ScanJob job = run.Job({127, 0, 0, 1, 0, 10}, echo);
    job.resolve = true;
    job.reverse = [](uint32_t a) { return (ntohl(a) & 0xFF) == 3 ? std::string("three.test") : std::string(); };
    RunScan(job);
    ASSERT_EQ(run.results.Size(), 2u);
    EXPECT_EQ(run.results.Lines()[0], "127.000.000.003\tthree.test");
    EXPECT_EQ(run.results.Lines()[1], "127.000.000.009\t") << "no reverse entry: the line ends with a TAB";
  }
}

// Port mode over the whole port range: a hundred hosts answering at once must not each queue 65,535
// probes up front (hundreds of megabytes). The stop comes before any port is probed.
TEST(RunScan, WidePortRangeCostsNoMemoryUpFront) {
#if defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "ThreadSanitizer's shadow memory for a hundred threads outgrows the bound by itself";
#endif
  ScanRun run;
  // Every host answers, but only once the stop has come: by then all hundred are in flight.
  std::atomic<unsigned> pinged{0};
  auto echo = [&](ProbeContext&) {
    ++pinged;
    const auto t0 = Clock::now();
    while (run.state.load() == Running && MsSince(t0) < 5000) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return 0;
  };
  ScanJob job = run.Job({127, 0, 0, 1, 0, 254}, echo);
  job.options = kScanPortsBit;
  job.port1 = 1;
  job.port2 = 65535;
  rusage before{};
  getrusage(RUSAGE_SELF, &before);
  std::thread stopper([&] {
    const auto t0 = Clock::now();
    while (pinged.load() < kScanHostLimit && MsSince(t0) < 5000) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    run.state = StopRequested;
  });
  const ScanOutcome o = RunScan(job);
  stopper.join();
  rusage after{};
  getrusage(RUSAGE_SELF, &after);
  EXPECT_TRUE(o.stopped);
  EXPECT_EQ(o.hostsAnswered, 100u);
  EXPECT_EQ(run.results.Size(), 0u);
  EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 64 * 1024) << "peak resident size grew (KiB)";
}

TEST(RunScan, NeverScansByte255) {
  ScanRun run;
  std::atomic<int> pings{0};
  std::set<uint32_t> seen;
  std::mutex m;
  auto echo = [&](ProbeContext& c) {
    ++pings;
    std::lock_guard lock(m);
    seen.insert(ntohl(c.target.sin_addr.s_addr) & 0xFF);
    return 11010;
  };
  ScanJob job = run.Job({127, 0, 0, 250, 0, 255}, echo);
  RunScan(job);
  EXPECT_EQ(pings.load(), 5);
  EXPECT_EQ(seen.count(255), 0u);
  EXPECT_EQ(run.status.Text(), "scan exit at 127.0.0.254");
}

}  // namespace
}  // namespace tralbex
