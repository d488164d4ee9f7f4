#include "snmp/snmp_query.h"

#include <arpa/inet.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <random>
#include <vector>

#include "net/errors.h"
#include "net/escape.h"
#include "net/output.h"
#include "net/resolve.h"
#include "net/socket_wait.h"
#include "net/text_ids.h"
#include "net/texts.h"
#include "net/trace.h"
#include "snmp/mib.h"

namespace tralbex {

// --- Settings ----------------------------------------------------------------------------------------------

SnmpSettings SnmpSettings::Load(const SettingsStore& store) {
  SnmpSettings s;
  s.community = store.ReadTextSetting(kSnmpSection, "Community", LoadText(text_id::kSnmpDefaultCommunity));
  s.what = store.ReadTextSetting(kSnmpSection, "What", "*sysInfo");
  s.mode = static_cast<SnmpMode>(store.ReadIntSetting(kSnmpSection, "How", 1));
  if (!ParseSnmpVersion(store.ReadTextSetting(kSnmpSection, "Version", "1"), s.version)) s.version = SnmpVersion::kV1;
  s.Clamp();
  return s;
}

void SnmpSettings::Save(SettingsStore& store) const {
  store.WriteTextSetting(kSnmpSection, "Community", community);
  store.WriteTextSetting(kSnmpSection, "What", what);
  store.WriteIntSetting(kSnmpSection, "How", static_cast<int>(mode));
  store.WriteTextSetting(kSnmpSection, "Version", SnmpVersionText(version));
}

void SnmpSettings::Clamp() {
  const int how = static_cast<int>(mode);
  if (how < 0 || how > 2) mode = SnmpMode::kGetNext;
  if (version != SnmpVersion::kV1 && version != SnmpVersion::kV2c) version = SnmpVersion::kV1;
  if (community.size() > kSnmpMaxCommunity) community.resize(kSnmpMaxCommunity);
  if (what.size() > kSnmpMaxOidText) what.resize(kSnmpMaxOidText);
}

bool ParseSnmpVersion(std::string_view text, SnmpVersion& version) {
  if (text == "1" || text == "v1") {
    version = SnmpVersion::kV1;
    return true;
  }
  if (text == "2c" || text == "2C" || text == "v2c") {
    version = SnmpVersion::kV2c;
    return true;
  }
  return false;
}

const char* SnmpVersionText(SnmpVersion version) { return version == SnmpVersion::kV2c ? "2c" : "1"; }

std::string TranslateBySettings(std::string_view object, const SettingsStore* settings) {
  if (!settings) return std::string(object);
  // A stored value may itself contain the key ("a" -> "a.b"); the number of look-ups is bounded so such a
  // setting cannot keep the loop going.
  constexpr int kMaxLookups = 128;
  int lookups = 0;
  auto lookup = [&](const std::string& key) {
    ++lookups;
    std::string value = settings->ReadTextSetting(kSnmpObjIdSection, key, key);
    if (value.size() > kSnmpMaxOidText) value = key;
    return value;
  };
  std::string text = lookup(std::string(object));
  std::string tail;
  while (lookups < kMaxLookups && text.size() > 1 && text.find('.', 1) != std::string::npos) {
    const std::size_t dot = text.rfind('.');
    tail.insert(0, text, dot, std::string::npos);
    text = lookup(text.substr(0, dot));
    if (tail.size() > kSnmpMaxOidText) break;
  }
  std::string result = text + tail;
  if (result.size() > kSnmpMaxOidText) result.resize(kSnmpMaxOidText);
  return result;
}

void SnmpSocketSlot::Withdraw() {
  fd_.store(-1);
  // An Interrupt that read the old descriptor finishes before the worker may close it.
  while (users_.load() != 0) std::this_thread::yield();
}

bool SnmpSocketSlot::Interrupt() {
  users_.fetch_add(1);
  const int fd = fd_.load();
  if (fd >= 0) ::shutdown(fd, SHUT_RDWR);
  users_.fetch_sub(1);
  return fd >= 0;
}

uint32_t NewSnmpRequestId() {
  thread_local std::mt19937 generator{std::random_device{}()};
  return std::uniform_int_distribution<uint32_t>(1, 0x7FFFFFFF)(generator);
}

// --- The run -----------------------------------------------------------------------------------------------

namespace {

class Run {
 public:
  explicit Run(const SnmpRequest& r) : r_(r) {}

  SnmpOutcome Go();

 private:
  bool Stopped() const { return r_.runState && r_.runState->load() != Running; }
  void Out(std::string_view text) { AppendOutput(r_.output, text); }
  void ShowWhat(const std::string& text) {
    if (r_.page) r_.page->Send(kSnmpNotifyWhat, reinterpret_cast<uintptr_t>(text.c_str()), 0);
  }
  // Sends a request and waits for its reply (into reply_ and parsed_); false with error_ set.
  bool Exchange(const std::vector<uint8_t>& request, uint32_t requestId);
  void SetReceiveSlice(unsigned ms);
  SnmpOutcome Single();
  SnmpOutcome Walk();
  void WriteRow(const std::string& text, const std::string& oid);

  const SnmpRequest& r_;
  std::string object_;
  Socket socket_;
  sockaddr_in agent_{};
  int error_ = 0;
  unsigned ignored_ = 0;
  // One receive buffer for the whole run, the largest datagram, filled only by recvfrom: a walk reads
  // thousands of replies, and clearing 64 KiB for each showed in its time.
  std::unique_ptr<uint8_t[]> buffer_;
  std::span<const uint8_t> reply_;  // the reply taken, in buffer_
  // The reply taken, parsed with every length checked; problem_ says why when parsedOk_ is false.
  SnmpReply parsed_;
  std::string problem_;
  bool parsedOk_ = false;
  unsigned sliceMs_ = 0;  // the socket's receive time-out now
  std::string prefix_;  // the walk's current column: the last identifier without its last arc
};

void Run::SetReceiveSlice(unsigned ms) {
  if (ms == sliceMs_) return;
  timeval tv{};
  tv.tv_sec = static_cast<time_t>(ms / 1000);
  tv.tv_usec = static_cast<suseconds_t>((ms % 1000) * 1000);
  if (::setsockopt(socket_.get(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) == 0) sliceMs_ = ms;
}

bool Run::Exchange(const std::vector<uint8_t>& request, uint32_t requestId) {
  if (::sendto(socket_.get(), request.data(), request.size(), 0, reinterpret_cast<const sockaddr*>(&agent_),
               sizeof agent_) < 0) {
    error_ = WsaFromErrno(errno);
    return false;
  }
  using clock = std::chrono::steady_clock;
  const auto deadline = clock::now() + std::chrono::milliseconds(r_.timeoutMs);
  if (!buffer_) buffer_.reset(new uint8_t[kSnmpMaxDatagram]);
  reply_ = {};
  while (true) {
    if (Stopped()) {
      error_ = kErrTimedOut;
      return false;
    }
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - clock::now()).count();
    if (left <= 0) {
      error_ = kErrTimedOut;
      if (ignored_) Out(FormatText(text_id::kSnmpIgnored, {Arg(ignored_)}));
      return false;
    }
    // The wait is the receive itself, in slices of at most kSnmpWaitSliceMs (the socket's receive
    // time-out): one system call fewer per request than a readiness wait before it, which a walk of
    // thousands of objects feels. Stop's shutdown ends the receive at once.
    SetReceiveSlice(static_cast<unsigned>(std::min<long long>(left, kSnmpWaitSliceMs)));
    sockaddr_in from{};
    socklen_t fromLength = sizeof from;
    const ssize_t n = ::recvfrom(socket_.get(), buffer_.get(), kSnmpMaxDatagram, 0,
                                 reinterpret_cast<sockaddr*>(&from), &fromLength);
    if (n < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) continue;
      // An ICMP port unreachable for an earlier datagram shows here; the agent may still answer.
      if (errno == ECONNREFUSED) continue;
      error_ = WsaFromErrno(errno);
      return false;
    }
    if (n == 0 && Stopped()) continue;  // the socket was shut down by Stop
    const std::span<const uint8_t> datagram(buffer_.get(), static_cast<std::size_t>(n));
    if (from.sin_addr.s_addr != agent_.sin_addr.s_addr || from.sin_port != agent_.sin_port) {
      ++ignored_;
      TraceLine(r_.trace, "snmp: dropped a datagram from " + FormatAddress(from) + ":" +
                              std::to_string(ntohs(from.sin_port)));
      continue;
    }
    parsedOk_ = ParseSnmpReply(datagram, parsed_, problem_);
    // A reply to an earlier request (a late answer after a retry elsewhere, or a stray) is not this
    // one's answer. A datagram whose header cannot even be read is taken, so its fault is shown.
    if (parsed_.requestIdRead && parsed_.requestId != requestId) {
      ++ignored_;
      TraceLine(r_.trace, "snmp: dropped a reply with request-id " + std::to_string(parsed_.requestId));
      continue;
    }
    reply_ = datagram;
    return true;
  }
}

SnmpOutcome Run::Go() {
  object_ = r_.object.substr(0, kSnmpMaxOidText);
  const bool sysInfo = IsSysInfo(object_);
  if (!sysInfo) object_ = TranslateBySettings(object_, r_.settings);
  std::vector<uint8_t> probe;
  if (BuildSnmpRequest(probe, object_, r_.community, r_.mode != SnmpMode::kGet) < 0) {
    Out(object_ + LoadText(text_id::kSnmpUnknownObject) + "\r\n");
    return SnmpOutcome::kUnknownObject;
  }

  uint32_t address = 0;
  if (!ParseDottedAddress(r_.host, address)) {
    int code = 0;
    if (!ResolveName(r_.host, address, code)) {
      Out(FormatText(code == kErrNoAddress ? text_id::kSnmpNoAddress : text_id::kSnmpResolveFailed, {Arg(OneLine(r_.host))}) +
          "\r\n");
      return SnmpOutcome::kResolveFailed;
    }
  }
  agent_.sin_family = AF_INET;
  agent_.sin_port = htons(r_.port);
  agent_.sin_addr.s_addr = address;

  SnmpOutcome outcome = SnmpOutcome::kFailed;
  socket_ = Socket(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  sockaddr_in any{};
  any.sin_family = AF_INET;
  if (!socket_.valid() || ::bind(socket_.get(), reinterpret_cast<const sockaddr*>(&any), sizeof any) < 0) {
    error_ = WsaFromErrno(errno);
  } else {
    if (r_.socket) r_.socket->Publish(socket_.get());
    outcome = (r_.mode == SnmpMode::kWalk && !sysInfo) ? Walk() : Single();
    if (r_.socket) r_.socket->Withdraw();
  }
  socket_.Close();

  if (error_) {
    const char* text = FindText(static_cast<unsigned>(error_));
    Out((text ? FormatText(text_id::kSnmpReturnCode, {Arg(static_cast<unsigned>(error_)), Arg(text)})
              : FormatText(text_id::kSnmpReturnNumber, {Arg(static_cast<unsigned>(error_))})) +
        "\r\n");
    if (outcome == SnmpOutcome::kAnswered) outcome = SnmpOutcome::kFailed;
  }
  if (Stopped()) {
    Out("\r\n" + LoadText(text_id::kSnmpCancelled));
    outcome = SnmpOutcome::kCancelled;
  }
  return outcome;
}

SnmpOutcome Run::Single() {
  std::vector<uint8_t> request;
  SnmpRequestOptions options;
  options.version = r_.version;
  options.requestId = NewSnmpRequestId();
  BuildSnmpRequest(request, object_, r_.community, r_.mode != SnmpMode::kGet, options);
  if (!Exchange(request, options.requestId)) return SnmpOutcome::kFailed;
  const SnmpFormatted f = FormatSnmpMessage(reply_, nullptr, r_.settings);
  Out(f.text + "\r\n" + SnmpProblemLine(f));
  if (r_.binding) {
    for (const SnmpBinding& b : parsed_.bindings) r_.binding(b, FormatSnmpMessage(b.encoded, nullptr, r_.settings));
  }
  if (r_.mode == SnmpMode::kGet || IsSysInfo(object_)) {
    ShowWhat(r_.object);
  } else if (!f.oids.empty()) {
    ShowWhat(f.oids.front());
  }
  return f.problem.empty() ? SnmpOutcome::kAnswered : SnmpOutcome::kFailed;
}

void Run::WriteRow(const std::string& text, const std::string& oid) {
  // Only the "=" between the name and the value becomes a column's tab: an "=" inside a value (a boot
  // line such as "console=ttyS0") is part of the value and stays.
  const std::size_t eq = text.find('=');
  std::string row;
  if (prefix_.empty() || !OidInSubtree(oid, prefix_)) {
    if (!prefix_.empty()) row.append("\r\n", 2);  // a new column
    row.append(text);
    if (eq != std::string::npos) row[row.size() - text.size() + eq] = '\t';
  } else {
    row.push_back('\t');
    row.append(eq == std::string::npos ? std::string_view(text) : std::string_view(text).substr(eq + 1));
  }
  const std::size_t dot = oid.rfind('.');
  prefix_ = dot == std::string::npos ? std::string() : oid.substr(0, dot);
  Out(row);
}

SnmpOutcome Run::Walk() {
  if (r_.page) r_.page->Send(kSnmpNotifyTable, 0, 0);
  const std::string& base = object_;
  std::string current = base;
  SnmpOutcome outcome = SnmpOutcome::kAnswered;
  const bool bulk = r_.version == SnmpVersion::kV2c;
  std::vector<uint8_t> request;
  for (unsigned sent = 0; sent < kSnmpMaxWalkRequests; ++sent) {
    if (Stopped()) break;
    SnmpRequestOptions options;
    options.version = r_.version;
    options.requestId = NewSnmpRequestId();
    options.bulk = bulk;
    options.maxRepetitions = kSnmpBulkRepetitions;
    if (BuildSnmpRequest(request, current, r_.community, true, options) < 0) {
      Out(base + LoadText(text_id::kSnmpUnknownObject) + "\r\n");
      return SnmpOutcome::kUnknownObject;
    }
    if (!Exchange(request, options.requestId)) return SnmpOutcome::kFailed;
    const SnmpReply& reply = parsed_;
    if (!parsedOk_) {
      // Show what the formatter can make of it, then why the walk ends.
      const SnmpFormatted f = FormatSnmpMessage(reply_, nullptr, r_.settings);
      Out("\r\n" + f.text + FormatText(text_id::kSnmpMalformed, {Arg(problem_)}));
      return SnmpOutcome::kFailed;
    }
    // noSuchName is version 1's end of the MIB. Any other error status also ends the walk, but the
    // table is then incomplete: the run says so and fails.
    if (reply.errorStatus != 0 && reply.errorStatus != kSnmpNoSuchName) {
      Out(FormatText(text_id::kSnmpWalkError, {Arg(static_cast<unsigned>(reply.errorStatus))}));
      outcome = SnmpOutcome::kFailed;
      break;
    }
    if (reply.errorStatus != 0 || reply.bindings.empty()) break;
    bool done = false;
    const std::size_t take = bulk ? reply.bindings.size() : 1;
    for (std::size_t i = 0; i < take && !done; ++i) {
      const SnmpBinding& b = reply.bindings[i];
      // The walk ends at the end of the subtree, at an identifier that does not grow (an agent that
      // answers with the same one again would loop for ever), and at the version 2 exceptions.
      if (b.valueTag == kTagEndOfMibView || b.valueTag == kTagNoSuchObject || b.valueTag == kTagNoSuchInstance ||
          !OidInSubtree(b.oid, base) || b.oid == base || CompareOids(b.oid, current) <= 0) {
        done = true;
        break;
      }
      const SnmpFormatted f = FormatSnmpMessage(bulk ? b.encoded : reply_, nullptr,
                                                r_.settings, SnmpTextLayout::kTableRow);
      WriteRow(f.text, b.oid);
      if (r_.binding) r_.binding(b, FormatSnmpMessage(b.encoded, nullptr, r_.settings));
      if (f.cut) Out(SnmpProblemLine(f));
      current = b.oid;
    }
    ShowWhat(current);
    if (done) break;
  }
  ShowWhat(r_.object);
  return outcome;
}

}  // namespace

SnmpOutcome RunSnmpWorker(const SnmpRequest& request) {
  if (request.runState) {
    // The page sets Running itself before it starts the worker; a stop pressed meanwhile stays.
    int expected = Idle;
    request.runState->compare_exchange_strong(expected, Running);
  }
  if (request.page) request.page->Send(WM_TOOL_RUNSTATE, 0, 0);
  SnmpOutcome outcome;
  {
    Run run(request);
    outcome = run.Go();
  }
  AppendOutput(request.output, "\r\n");
  if (request.runState) request.runState->store(Idle);
  if (request.page) {
    request.page->Send(WM_TOOL_RUNSTATE, 0, 0);
    request.page->Send(WM_TOOL_NOTIFY0, 255, static_cast<intptr_t>(outcome));
  }
  return outcome;
}

}  // namespace tralbex
