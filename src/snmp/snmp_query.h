// The SNMP tool's worker: Get, Get Next and Get All Subitems against one agent, every reply written to the
// output window as name=value text. Shared, free of Qt, by the SNMP page and `tralbex-cli snmp`.
#pragma once

#include <netinet/in.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <thread>

#include "net/settings.h"
#include "net/sinks.h"
#include "snmp/codec.h"

namespace tralbex {

inline constexpr const char* kSnmpSection = "SNMP";
inline constexpr const char* kSnmpObjIdSection = "SNMP\\ObjID";
inline constexpr const char* kSnmpTrapSection = "SNMP\\Trap";
inline constexpr unsigned kSnmpReplyTimeoutMs = 10000;
// A waiting worker looks at its run state this often, so a stop ends a wait quickly even when nothing
// closes the socket.
inline constexpr unsigned kSnmpWaitSliceMs = 100;
// GetBulk asks for this many objects per request.
inline constexpr uint32_t kSnmpBulkRepetitions = 25;
// Texts of the run record are bounded like the page's fields.
inline constexpr std::size_t kSnmpMaxCommunity = 255;
inline constexpr std::size_t kSnmpMaxHost = 255;
// A walk never sends more requests than this (an agent that keeps answering with greater identifiers
// inside the subtree still ends).
inline constexpr unsigned kSnmpMaxWalkRequests = 1000000;

enum class SnmpMode : int { kGet = 0, kGetNext = 1, kWalk = 2 };

// The page's settings (section "SNMP").
struct SnmpSettings {
  std::string community = "wexalt";  // "Community"
  std::string what = "*sysInfo";     // "What"
  SnmpMode mode = SnmpMode::kGetNext;  // "How": 0 Get, 1 Get Next, 2 Get All Subitems
  SnmpVersion version = SnmpVersion::kV1;  // "Version": "1" or "2c"

  static SnmpSettings Load(const SettingsStore& store);
  void Save(SettingsStore& store) const;
  // Out-of-range values go back to their defaults; texts are cut to their fields.
  void Clamp();
};

// "1" or "2c"; false for anything else.
bool ParseSnmpVersion(std::string_view text, SnmpVersion& version);
const char* SnmpVersionText(SnmpVersion version);

// The object as the worker sends it: "SNMP\ObjID" names any prefix of it (see the .cpp).
std::string TranslateBySettings(std::string_view object, const SettingsStore* settings);

// Hands the worker's socket to whoever may have to interrupt a wait on it (the page's Stop), without a
// lock: Interrupt shuts the socket down, which wakes a blocked wait at once; the worker alone closes it.
class SnmpSocketSlot {
 public:
  void Publish(int fd) { fd_.store(fd); }
  // The worker calls this before it closes the socket; afterwards no Interrupt touches it.
  void Withdraw();
  // Wakes the worker's wait; true when there was a socket to shut down.
  bool Interrupt();
  bool Open() const { return fd_.load() >= 0; }

 private:
  std::atomic<int> fd_{-1};
  std::atomic<int> users_{0};
};

// WM_TOOL_NOTIFY1: the What field should show the text in wParam (a zero-terminated string that lives
// for the call).
inline constexpr unsigned kSnmpNotifyWhat = WM_TOOL_NOTIFY1;
// WM_TOOL_NOTIFY2: a walk starts; the output window gets tab stops for the table.
inline constexpr unsigned kSnmpNotifyTable = WM_TOOL_NOTIFY2;

// What a run ended with.
enum class SnmpOutcome { kAnswered, kUnknownObject, kResolveFailed, kFailed, kCancelled };

struct SnmpRequest {
  std::string object;     // the What text after TranslateName (unchanged when that failed)
  std::string community;
  std::string host;       // after CleanHostName
  SnmpMode mode = SnmpMode::kGetNext;
  SnmpVersion version = SnmpVersion::kV1;
  uint16_t port = kSnmpPort;            // tests use agents on other ports
  unsigned timeoutMs = kSnmpReplyTimeoutMs;
  const SettingsStore* settings = nullptr;  // "SNMP\ObjID" and "SNMP\Trap" (may be null)
  OutputWindow* output = nullptr;
  PageWindow* page = nullptr;               // RUNSTATE and the notifications above (may be null)
  RunState* runState = nullptr;
  SnmpSocketSlot* socket = nullptr;         // published while the socket is open (may be null)
  TraceSink* trace = nullptr;               // datagrams that were dropped
  // Optional: each binding shown, with its formatted "name=value" text, as it is written to the output
  // (the CLI's JSON rows).
  std::function<void(const SnmpBinding&, const SnmpFormatted&)> binding;
};

// Runs the whole operation on the calling thread: Running, the requests, the end lines, Idle.
SnmpOutcome RunSnmpWorker(const SnmpRequest& request);

// The random request-id of a request: 1 .. 2^31 - 1.
uint32_t NewSnmpRequestId();

}  // namespace tralbex
