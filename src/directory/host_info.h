// The Info tool's worker: what the resolver knows about a host, whether it answers ICMP echo, and
// what the registries' whois servers say about it, written to the output window step by step with
// notifications to the page.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "directory/session.h"
#include "directory/whois_parse.h"
#include "net/probe_context.h"
#include "net/raw_sock.h"
#include "net/sinks.h"

namespace tralbex {

// One echo towards context.target; returns 0 on an answer (context.elapsed then holds the round trip)
// or the error or ICMP status number.
using EchoFunction = std::function<int(ProbeContext&)>;

// Notifications the worker sends (synchronously) to the page; texts passed in wParam are
// zero-terminated and live for the call.
//   WM_TOOL_NOTIFY0 (0, stage): a step starts (InfoStage); (kInfoRunEnded, kInfoRunEnded): the end
//   WM_TOOL_NOTIFY1 (official name): found by the resolver
//   WM_TOOL_NOTIFY2 (dotted address), WM_TOOL_NOTIFY3 (alias): once per item
//   WM_TOOL_NOTIFY4 (last text read): the whois step is done; the page reads the output text
//   WM_TOOL_NOTIFY5 (kInfoNameFailed or kInfoAddressFailed): the host could not be resolved
//   WM_TOOL_NOTIFY5 (kInfoInvalidAddress): the host is the broadcast address, which is not probed
//   WM_TOOL_NOTIFY5 (kInfoWhoisFailed, reason text): the whois step ended without its answer
enum InfoStage : intptr_t { kStageRun = 0, kStageLookup = 1, kStageReach = 2, kStageWhois = 3, kStageWhoisAnyway = 4 };
inline constexpr uintptr_t kInfoRunEnded = 0xFFFFFFFF;
inline constexpr uintptr_t kInfoNameFailed = 1000;
inline constexpr uintptr_t kInfoAddressFailed = 1001;
inline constexpr uintptr_t kInfoWhoisFailed = 1002;
inline constexpr uintptr_t kInfoInvalidAddress = 1003;

// The reachability step's echo: two attempts, 3000 ms each, 50 data bytes.
inline constexpr int kInfoEchoAttempts = 2;
inline constexpr unsigned kInfoEchoTimeoutMs = 3000;
inline constexpr unsigned kInfoEchoDataSize = 50;
// Whois: each read takes at most this many bytes; connect and silence are bounded; the fallback
// queries of one run are bounded too.
inline constexpr std::size_t kWhoisChunk = 511;
inline constexpr unsigned kWhoisConnectTimeoutMs = 10000;
inline constexpr unsigned kWhoisReadTimeoutMs = 30000;
inline constexpr int kWhoisMaxQueries = 32;
// The resolver's answer: at most this many addresses and aliases are shown.
inline constexpr std::size_t kInfoMaxListed = 64;

// Bounds of one whois answer that no real answer reaches.
struct WhoisLimits {
  std::size_t maxBytes = std::size_t{64} << 20;  // 64 MiB of text
  std::chrono::milliseconds maxTime = std::chrono::minutes(10);
};

struct InfoRequest {
  std::string whoisServer;        // the IP address registry's whois server
  std::string domainWhoisServer;  // the domain-name registry's whois server
  std::string host;               // as entered, after CleanHostName
  std::string officialName;       // from the resolver; empty when not resolved
  OutputWindow* output = nullptr;
  PageWindow* page = nullptr;
  RunState* runState = nullptr;
  uint32_t address = 0;  // network order; 0 when none
  unsigned roundTrip = 0;
  int error = 0;
  int raw = 0;                     // 1: the echo uses a raw socket
  std::string echoRefused;         // no ICMP transport is allowed: shown instead of the echo's failures
  uint16_t whoisPort = kWhoisPort;  // tests use loopback servers on other ports
  EchoFunction echo;               // the reachability probe (EchoOnce); empty reports the service missing
  WhoisLimits limits;
  unsigned readTimeoutMs = kWhoisReadTimeoutMs;  // silence since the last line end that ends a read
};

// The echo's ICMP transport as the system allows it (the RawSock choice first, else the other kind);
// with neither, the reachability step shows IcmpNoAccessMessage(rawHint) instead of failed echoes.
void ChooseInfoEcho(InfoRequest& request, int rawSock, IcmpAccess access, std::string_view rawHint);

// The three steps. Each appends its lines to request.output.
// HostLookupStep returns false when the name (not a dotted address) could not be resolved.
bool HostLookupStep(InfoRequest& request);
void HostReachStep(InfoRequest& request);
void HostWhoisStep(InfoRequest& request);

// Runs the whole run on the calling thread: sets Running, the steps with their notifications, Idle at
// the end, then the end notification. A stop request ends the run after the current step; a host
// whose name did not resolve is still looked up in whois.
void HostInfoWorker(InfoRequest& request);

// Starts HostInfoWorker on a thread of its own with its own copy of the request; the caller joins
// `worker`. False (and nothing started) when no thread could be made.
bool StartHostInfo(InfoRequest request, std::thread& worker);

// The Info page's form and status line as the notifications fill them, kept apart from any widget so
// the page and the CLI share it.
class HostInfoForm {
 public:
  // Empties everything (Clear, and the start of a run).
  void Clear();
  // Handles one worker notification; `outputText` gives the output window's text for the whois
  // parse. Returns true when the status text changed.
  bool Handle(unsigned message, uintptr_t wParam, intptr_t lParam, const std::function<std::string()>& outputText);

  const std::string& officialName() const { return officialName_; }
  const std::vector<std::string>& addresses() const { return addresses_; }
  const std::vector<std::string>& aliases() const { return aliases_; }
  const WhoisForm& whois() const { return whois_; }
  const std::string& status() const { return status_; }
  bool error() const { return error_; }
  bool ended() const { return ended_; }

 private:
  std::string officialName_;
  std::vector<std::string> addresses_, aliases_;
  WhoisForm whois_;
  std::string status_;
  bool error_ = false;
  bool ended_ = false;
};

// The line that opens a run in the output: "Host info HOST 2/3000/50/0; DATE TIME".
std::string InfoStartLine(std::string_view host);

}  // namespace tralbex
