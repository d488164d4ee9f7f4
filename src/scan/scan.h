// The Scan tool's engine: sweeps a range of IPv4 addresses, pings each once and probes every host that
// answers for a chosen set of services (or, in port mode, for every TCP port of a range). Its settings,
// option bits, range checks and result lines live here, free of Qt, for the page and the CLI alike.
//
// Concurrency: a fixed pool of at most kScanHostLimit worker threads takes the addresses in order, a
// new one as soon as a worker is free, so at most that many hosts (and, in port mode, port probes) are
// in flight and nothing ever pauses between starts. Every wait inside a host's work is bounded by the
// time-out and looks at the run state, so a stop ends the scan within about one time-out.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "net/probe_context.h"
#include "net/settings.h"
#include "net/sinks.h"

namespace tralbex {

// ---- Option bits (also the layout of the legacy "ScanMask" value) ----------------------------------------
inline constexpr uint32_t kScanDns = 0x001;
inline constexpr uint32_t kScanEcho = 0x002;
inline constexpr uint32_t kScanFtp = 0x004;
inline constexpr uint32_t kScanGopher = 0x008;
inline constexpr uint32_t kScanNntp = 0x010;
inline constexpr uint32_t kScanPop3 = 0x020;
inline constexpr uint32_t kScanSmtp = 0x040;
inline constexpr uint32_t kScanTime = 0x100;
inline constexpr uint32_t kScanHttp = 0x200;
inline constexpr uint32_t kScanImap4 = 0x400;
inline constexpr uint32_t kScanSnmp = 0x800;          // a hidden box; never probed
inline constexpr uint32_t kScanAllIp = 0x1000000;     // list every host that answers the ping
inline constexpr uint32_t kScanPortsBit = 0x2000000;  // the "Scan Ports" box
inline constexpr uint32_t kScanServiceBits = 0x77F;

struct ScanService {
  uint32_t bit;
  const char* name;   // the CLI's name for it
  uint16_t port;
  const char* label;  // appended to the result line when found
};
// The services in the order they are probed (and listed).
inline constexpr std::array<ScanService, 10> kScanServices = {{
    {kScanDns, "dns", 53, " DNS"},
    {kScanEcho, "echo", 7, " ECHO"},
    {kScanFtp, "ftp", 21, " FTP"},
    {kScanGopher, "gopher", 70, " GOPH"},
    {kScanNntp, "nntp", 119, " NNTP"},
    {kScanPop3, "pop3", 110, " POP3"},
    {kScanSmtp, "smtp", 25, " SMTP"},
    {kScanTime, "time", 37, " TIME"},
    {kScanHttp, "http", 80, " HTTP"},
    {kScanImap4, "imap4", 143, " IMAP4"},
}};

// Parses "dns,echo,..." into service bits; false with the unknown name in *bad.
bool ParseScanServices(std::string_view list, uint32_t& bits, std::string* bad = nullptr);

// ---- Settings ----------------------------------------------------------------------------------------------
inline constexpr const char* kScanSection = "Scan";
inline constexpr int kScanDefaultTimeout = 300;
inline constexpr int kScanMinTimeout = 200;
// Longer waits would keep a Stop waiting for as long; a minute is already far beyond any LAN.
inline constexpr int kScanMaxTimeout = 60000;
inline constexpr int kScanDefaultPort1 = 1;
inline constexpr int kScanDefaultPort2 = 127;

struct ScanSettings {
  int timeout = kScanDefaultTimeout;
  int port1 = kScanDefaultPort1;
  int port2 = kScanDefaultPort2;
};
ScanSettings LoadScanSettings(const SettingsStore& store);
// Timeout is stored clamped; the ports as they were typed.
void SaveScanSettings(SettingsStore& store, const ScanSettings& settings);
int ClampScanTimeout(int ms);

// The legacy profile section "Skylume" of the monitoring product: read only.
inline constexpr const char* kLegacySection = "Skylume";
struct ScanProfile {
  int resolve = 0;              // "ScanResolve": initial "Resolve Names"
  uint32_t mask = kScanAllIp;   // "ScanMask": initial state of every box (a stored 0 also means All IP)
};
ScanProfile ReadScanProfile(const SettingsStore& legacy);
// The legacy profile file: $TRALBEX_LEGACY_PROFILE when set, else profile.ini beside the user's
// settings file ($XDG_CONFIG_HOME or ~/.config, folder Orvalent).
std::string LegacyProfilePath();

// ---- The range -----------------------------------------------------------------------------------------------
// The sweep covers third bytes c1..c2 and, within each, fourth bytes d1..d2 (never 255) of a.b.
struct ScanRange {
  uint8_t a = 0, b = 0, c1 = 0, d1 = 0, c2 = 0, d2 = 0;
};
// More than this is refused (a whole /16 holds fewer, so only a guard against a caller's mistake).
inline constexpr uint64_t kScanMaxAddresses = 65536;
uint64_t ScanAddressCount(const ScanRange& range);
// "%u.%u.%u.%u" of the start and of the end.
std::string ScanStartText(const ScanRange& range);
std::string ScanEndText(const ScanRange& range);

// The page's six address fields as typed (start a.b.c.d, end third and fourth byte).
struct ScanRangeFields {
  std::array<std::string, 6> text;
};
enum class RangeCheck { kOk, kNotNumber, kReversed, kTooLarge };
// Reads the fields as signed numbers, refuses a reversed range ("or else": an end fourth byte below the
// start's is refused even when the end third byte is higher), then clamps each value to 0..255.
// `clamped` receives the six values as they are to be shown again.
RangeCheck CheckScanRange(const ScanRangeFields& fields, ScanRange& range, std::array<int, 6>& clamped);
// The message for a failed check (empty for kOk).
std::string RangeCheckMessage(RangeCheck check);
inline constexpr const char* kRangeReversedText = "Beginning Address must be less that the Ending Address!";
inline constexpr const char* kRangeErrorCaption = "ERROR!";

// Port range for "Scan Ports": 1..65535, first not above last; false with a message.
bool CheckScanPorts(int first, int last, std::string* message);

// The default range from the local configuration: the subnet of the local address without its network
// and broadcast addresses, else this host's first address's /24 (.1 .. .254).
ScanRange DefaultScanRange();
ScanRange DefaultScanRange(uint32_t address, uint32_t mask, uint32_t firstOwnAddress);

// ---- Results -----------------------------------------------------------------------------------------------
// "%03u.%03u.%03u.%03u" of an address in network order.
std::string PaddedAddress(uint32_t addressNetworkOrder);
// The key of a result line: up to its first blank or TAB.
std::string_view ResultKey(std::string_view line);

// The sorted result list with its lock. A line whose key begins an existing line replaces it.
class ScanResults {
 public:
  void AddResultLine(std::string line);
  void Clear();
  std::vector<std::string> Lines() const;
  std::size_t Size() const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;  // kept sorted
};

// ---- The run -------------------------------------------------------------------------------------------------
inline constexpr unsigned kScanHostLimit = 100;
inline constexpr unsigned kScanEchoData = 50;
// The DNS probe asks for the name of 127.0.0.1.
inline constexpr const char* kScanDnsQueryName = "1.0.0.127.in-addr.arpa.";
inline constexpr std::size_t kScanDnsReplyCapacity = 512;

// Notifications sent (synchronously) to job.page:
//   WM_TOOL_RUNSTATE when the scan starts and when it has ended;
//   WM_TOOL_NOTIFY1 (line, 0): a result line was added to job.results (the text lives for the call);
//   WM_TOOL_NOTIFY0 (255, 0): the scan has ended.
inline constexpr uintptr_t kScanEnded = 255;

// A listed host as data (the result line's parts): its services' names (kScanServices' `name`) or, in
// port mode, its open ports; the reverse name when asked for.
struct ScanHostFound {
  uint32_t address = 0;  // network order
  std::vector<std::string> services;
  std::vector<uint16_t> openPorts;
  std::string name;
};

struct ScanJob {
  ScanRange range;
  uint32_t options = kScanAllIp;  // service bits, kScanAllIp, kScanPortsBit
  bool resolve = false;
  bool slow = false;              // RetryFactor 2 for the connect waits
  unsigned timeout = kScanDefaultTimeout;
  int port1 = kScanDefaultPort1, port2 = kScanDefaultPort2;
  int raw = 0;                    // the echo's transport (RawSock)
  unsigned hostLimit = kScanHostLimit;
  TraceSink* trace = nullptr;
  StatusWindow* status = nullptr;
  PageWindow* page = nullptr;
  RunState* runState = nullptr;   // required; the run sets Idle at its end
  ScanResults* results = nullptr; // required; kept by the caller across scans
  // Replaceable for tests: the echo (EchoOnce) and the reverse lookup (ReverseName). The lookup runs on
  // a helper thread that a Stop leaves to finish alone, so `reverse` must own everything it uses.
  std::function<int(ProbeContext&)> echo;
  std::function<std::string(uint32_t)> reverse;
  // Optional: each listed host as data, beside its result line (called from the scan's threads).
  std::function<void(const ScanHostFound&)> found;
};

struct ScanOutcome {
  bool stopped = false;
  bool refused = false;           // the range was too large; nothing was sent
  unsigned hostsAnswered = 0;
  uint8_t lastC = 0, lastD = 0;   // the address the "scan exit at" line names
};

// Runs the scan on the calling thread (the page's scan thread) and returns when every host is done.
ScanOutcome RunScan(ScanJob job);
// Starts RunScan on a thread of its own; false (nothing started) when no thread could be made.
bool StartScan(ScanJob job, std::thread& worker, ScanOutcome* outcome = nullptr);

// "scan exit at A.B.C.D" (text kScanExitAt).
std::string ScanExitText(const ScanRange& range, uint8_t c, uint8_t d);

// A host's work, exposed for tests: the ping, the probes and the result line ("" when nothing is listed).
std::string ScanHost(const ScanJob& job, uint32_t addressNetworkOrder, bool* answered = nullptr,
                     ScanHostFound* found = nullptr);

// The DNS probe's reply check: the query's ID and the reply flag.
bool DnsReplyMatches(std::span<const uint8_t> query, std::span<const uint8_t> reply);

}  // namespace tralbex
