#include "directory/host_info.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

#include <array>
#include <chrono>
#include <cerrno>
#include <cstring>
#include <ctime>

#include "net/errors.h"
#include "net/escape.h"
#include "net/output.h"
#include "net/resolve.h"
#include "net/socket_wait.h"
#include "net/text_ids.h"
#include "net/texts.h"

namespace tralbex {

namespace {


// The resolver's buffer for one host entry grows up to this size.
constexpr std::size_t kHostEntryBufferMax = 64 * 1024;
// A whois read waits in slices of this length so a stop request is seen within it.
constexpr unsigned kWhoisSliceMs = 1000;

bool IsRunning(const InfoRequest& r) { return r.runState == nullptr || r.runState->load() == Running; }

void Notify(const InfoRequest& r, unsigned message, uintptr_t wParam, intptr_t lParam) {
  if (r.page) r.page->Send(message, wParam, lParam);
}

void NotifyText(const InfoRequest& r, unsigned message, const std::string& text) {
  Notify(r, message, reinterpret_cast<uintptr_t>(text.c_str()), 0);
}

void Print(const InfoRequest& r, std::string_view text) { AppendOutput(r.output, text); }

struct HostEntry {
  std::string name;
  std::vector<uint32_t> addresses;
  std::vector<std::string> aliases;
};

// A forward (name) or reverse (address) lookup through the system resolver, thread-safe.
bool LookupHostEntry(const std::string& name, const uint32_t* address, HostEntry& out) {
  std::vector<char> buffer(1024);
  hostent entry{};
  hostent* result = nullptr;
  int herr = 0;
  while (true) {
    int rc = address ? gethostbyaddr_r(address, sizeof *address, AF_INET, &entry, buffer.data(), buffer.size(),
                                       &result, &herr)
                     : gethostbyname_r(name.c_str(), &entry, buffer.data(), buffer.size(), &result, &herr);
    if (rc == ERANGE && buffer.size() < kHostEntryBufferMax) {
      buffer.resize(buffer.size() * 2);
      continue;
    }
    if (rc != 0 || result == nullptr) return false;
    break;
  }
  if (result->h_addrtype != AF_INET || result->h_length != 4) return false;
  out.name = result->h_name ? result->h_name : "";
  for (char** a = result->h_addr_list; a && *a && out.addresses.size() < kInfoMaxListed; ++a) {
    uint32_t v = 0;
    std::memcpy(&v, *a, sizeof v);
    out.addresses.push_back(v);
  }
  for (char** a = result->h_aliases; a && *a && out.aliases.size() < kInfoMaxListed; ++a) out.aliases.emplace_back(*a);
  return true;
}

std::string AddressText(uint32_t address) { return FormatAddress(address); }

// Shows what is still held back of a cut character when the text ends.
struct FinishText {
  InfoRequest& r;
  CrLfState& crlf;
  ~FinishText() { Print(r, FinishReceivedText(crlf)); }
};

// Reads one whois answer: chunks until the server closes, the time-out passes or a stop is requested.
// Returns true when the answer was a "no match" (the query is to be tried in another form). A bound
// that ends the answer (silence since the last line end, too much text, too long) is put in `failure`.
bool ReadWhoisAnswer(InfoRequest& r, int fd, std::string& lastText, bool& dataArrived, std::string& failure) {
  std::array<char, kWhoisChunk + 1> buffer{};
  CrLfState crlf;
  FinishText finish{r, crlf};
  const auto answerDeadline = std::chrono::steady_clock::now() + r.limits.maxTime;
  std::size_t received = 0;
  auto lastLine = std::chrono::steady_clock::now();  // the silence counts from here
  while (IsRunning(r)) {
    if (std::chrono::steady_clock::now() >= answerDeadline) {
      failure = "the answer took longer than " +
                std::to_string(std::chrono::duration_cast<std::chrono::seconds>(r.limits.maxTime).count()) + " s";
      return false;
    }
    if (std::chrono::steady_clock::now() - lastLine >= std::chrono::milliseconds(r.readTimeoutMs)) {
      failure = "no line from the server within " + std::to_string((r.readTimeoutMs + 999) / 1000) + " s";
      return false;
    }
    int ready = WaitReadable(fd, std::min(kWhoisSliceMs, r.readTimeoutMs));
    if (ready < 0) return false;
    if (ready == 0) continue;
    ssize_t n = ::recv(fd, buffer.data(), kWhoisChunk, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    std::string_view chunk(buffer.data(), static_cast<std::size_t>(n));
    // The silence counts from the last line end, so a byte now and then does not keep the read alive.
    if (chunk.find_first_of("\r\n") != std::string_view::npos) lastLine = std::chrono::steady_clock::now();
    received += chunk.size();
    if (received > r.limits.maxBytes) {
      failure = "the server sent more than " + std::to_string(r.limits.maxBytes >> 20) + " MiB";
      return false;
    }
    lastText.assign(chunk);
    if (chunk.starts_with("No match") || chunk.starts_with("<WHOIS help>")) return true;
    if (std::size_t cut = chunk.find("The InterNIC Registration"); cut != std::string_view::npos) {
      // The registry's trailing notice is not part of the record.
      AppendWithCrLf(r.output, chunk.substr(0, cut), &crlf);
      return false;
    }
    AppendWithCrLf(r.output, chunk, &crlf);
    dataArrived = true;
  }
  return false;
}

}  // namespace

std::string InfoStartLine(std::string_view host) {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char when[64] = {};
  std::strftime(when, sizeof when, "%x %X", &local);
  return FormatText(text_id::kInfoStartLine, {Arg(OneLine(host)), Arg(static_cast<unsigned>(kInfoEchoAttempts)),
                                     Arg(kInfoEchoTimeoutMs), Arg(kInfoEchoDataSize), Arg(0u), Arg(when)});
}

namespace {

// The whois step ended without an answer: the status line says why, and so does the output when no
// line there says it yet.
void WhoisFailed(InfoRequest& r, const std::string& reason, bool print = false) {
  if (print) Print(r, "\r\n" + reason + "\r\n");
  Notify(r, WM_TOOL_NOTIFY5, kInfoWhoisFailed, reinterpret_cast<intptr_t>(reason.c_str()));
}

}  // namespace

bool HostLookupStep(InfoRequest& r) {
  uint32_t dotted = 0;
  const bool isAddress = ParseDottedAddress(r.host, dotted);
  HostEntry entry;
  if (isAddress) {
    // The typed address is the one to use, whether or not it has a name.
    r.address = dotted;
    if (!LookupHostEntry({}, &dotted, entry)) {
      Print(r, FormatText(text_id::kAddressFailed, {Arg(OneLine(r.host))}));
      Notify(r, WM_TOOL_NOTIFY5, kInfoAddressFailed, 0);
      return true;
    }
  } else if (!LookupHostEntry(r.host, nullptr, entry) || entry.addresses.empty()) {
    Print(r, FormatText(text_id::kNameFailed, {Arg(OneLine(r.host))}));
    Notify(r, WM_TOOL_NOTIFY5, kInfoNameFailed, 0);
    return false;
  }
  if (!entry.addresses.empty() && !isAddress) r.address = entry.addresses.front();
  if (r.address == INADDR_NONE) {
    // The broadcast address (typed, or what the name gives) is refused as Ping and TraceRoute refuse
    // it: no echo and no whois query go out, and the run says why.
    r.address = 0;
    r.error = kIcmpInvalidAddress;
    Print(r, ErrorText(kIcmpInvalidAddress) + " " + FormatAddress(INADDR_NONE) + "\r\n");
    Notify(r, WM_TOOL_NOTIFY5, kInfoInvalidAddress, 0);
    return false;
  }
  r.officialName = entry.name;
  std::string text = FormatText(text_id::kInfoOfficialName, {Arg(entry.name)});
  NotifyText(r, WM_TOOL_NOTIFY1, entry.name);
  for (std::size_t i = 0; i < entry.addresses.size(); ++i) {
    std::string dottedText = AddressText(entry.addresses[i]);
    text += i == 0 ? FormatText(text_id::kInfoFirstItem, {Arg(LoadText(text_id::kInfoIpAddress)), Arg(dottedText)})
                   : FormatText(text_id::kInfoFurtherItem, {Arg(dottedText)});
    NotifyText(r, WM_TOOL_NOTIFY2, dottedText);
  }
  for (std::size_t i = 0; i < entry.aliases.size(); ++i) {
    text += i == 0 ? FormatText(text_id::kInfoFirstItem, {Arg(LoadText(text_id::kInfoAliases)), Arg(entry.aliases[i])})
                   : FormatText(text_id::kInfoFurtherItem, {Arg(entry.aliases[i])});
    NotifyText(r, WM_TOOL_NOTIFY3, entry.aliases[i]);
  }
  Print(r, text);
  return true;
}

void ChooseInfoEcho(InfoRequest& r, int rawSock, IcmpAccess access, std::string_view rawHint) {
  const IcmpTransport transport = ChooseIcmpTransport(rawSock, RawRequest::kSetting, access);
  r.raw = transport == IcmpTransport::kRaw ? 1 : 0;
  r.echoRefused = transport == IcmpTransport::kNone ? IcmpNoAccessMessage(rawHint) : std::string();
}

void HostReachStep(InfoRequest& r) {
  if (r.address == 0) {
    Print(r, LoadText(text_id::kInfoNoAddress));
    return;
  }
  if (!r.echoRefused.empty()) {
    // Echoes that cannot be sent would only fail with a bare -1: say what to change instead.
    r.error = kErrAccess;
    Print(r, r.echoRefused + "\r\n");
    return;
  }
  ProbeContext context;
  context.output = r.output;
  context.target.sin_family = AF_INET;
  context.target.sin_addr.s_addr = r.address;
  context.timeout = kInfoEchoTimeoutMs;
  context.dataSize = kInfoEchoDataSize;
  context.count = kInfoEchoAttempts;
  context.delay = 0;
  context.raw = r.raw;
  context.host = AddressText(r.address);
  context.stop = r.runState;
  unsigned elapsed = 0;
  int result = 0;
  context.elapsed = &elapsed;
  context.result = &result;
  int attempts = 0;
  int code = kErrHostUnreachable;
  while (attempts < kInfoEchoAttempts && IsRunning(r)) {
    ++attempts;
    elapsed = 0;
    code = r.echo ? r.echo(context) : -1;
    if (code == 0) break;
  }
  r.error = code;
  r.roundTrip = code == 0 ? elapsed : 0;
  if (code == 0) {
    Print(r, FormatText(text_id::kInfoReachable, {Arg(context.host), Arg(r.roundTrip)}));
  } else {
    Print(r, FormatText(text_id::kInfoPingFailed,
                        {Arg(context.host), Arg(static_cast<unsigned>(attempts)), Arg(code), Arg(ErrorText(code))}));
  }
}

void HostWhoisStep(InfoRequest& r) {
  std::string server = r.whoisServer;
  uint32_t serverAddress = 0;
  int error = 0;
  if (!ResolveName(server, serverAddress, error)) {
    Print(r, FormatText(text_id::kNameFailed, {Arg(OneLine(server))}));
    WhoisFailed(r, "cannot resolve the whois server " + OneLine(server));
    return;
  }
  bool named = !r.officialName.empty();
  std::string query = named ? r.officialName : r.host;
  std::string lastText;
  bool dataArrived = false;
  for (int round = 0; round < kWhoisMaxQueries && IsRunning(r); ++round) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(r.whoisPort);
    to.sin_addr.s_addr = serverAddress;
    int fd = ConnectWithTimeout(to, kWhoisConnectTimeoutMs);
    if (fd < 0) {
      int why = GetLastNetError();
      Print(r, LoadText(why == kErrAccess || why == kErrTooManySockets || why == kErrNoBuffers ? text_id::kNoSocket : text_id::kNoConnect));
      WhoisFailed(r, "no connection to " + OneLine(server) + ": " + ErrorText(why));
      return;
    }
    Socket socket(fd);
    std::string line = query + "\r\n";
    if (SendWithTimeout(socket.get(), line.data(), line.size(), kWhoisConnectTimeoutMs) != static_cast<int>(line.size())) {
      Print(r, LoadText(text_id::kNoSend));
      WhoisFailed(r, "cannot send the query to " + OneLine(server));
      return;
    }
    std::string failure;
    bool unanswered = ReadWhoisAnswer(r, socket.get(), lastText, dataArrived, failure);
    socket.Close();
    if (!failure.empty()) {
      WhoisFailed(r, failure, true);
      NotifyText(r, WM_TOOL_NOTIFY4, lastText);
      return;
    }
    if (!unanswered) break;

    // Try the query in another form.
    if (named && query.find('.') != std::string::npos) {
      // The parent domain, at the domain-name registry.
      query.erase(0, query.find('.') + 1);
      server = r.domainWhoisServer;
      if (!ResolveName(server, serverAddress, error)) {
        Print(r, FormatText(text_id::kNameFailed, {Arg(OneLine(server))}));
        WhoisFailed(r, "cannot resolve the whois server " + OneLine(server));
        return;
      }
    } else if (!named && query.find('.') != std::string::npos) {
      // A shorter network (or name): drop the last part.
      query.erase(query.rfind('.'));
    } else if (dataArrived || !named || r.address == 0) {
      break;
    } else {
      query = FormatText(text_id::kInfoNetQuery, {Arg(AddressText(r.address))});
      if (query.ends_with("\r\n")) query.resize(query.size() - 2);
      named = false;
    }
  }
  NotifyText(r, WM_TOOL_NOTIFY4, lastText);
}

void HostInfoWorker(InfoRequest& r) {
  if (r.runState) r.runState->store(Running);
  Notify(r, WM_TOOL_NOTIFY0, 0, kStageRun);
  Print(r, "\r\n");
  Notify(r, WM_TOOL_NOTIFY0, 0, kStageLookup);
  bool nameFailed = false;
  if (IsRunning(r)) {
    nameFailed = !HostLookupStep(r);
    Print(r, "\r\n");
  }
  Notify(r, WM_TOOL_NOTIFY0, 0, kStageReach);
  // A name that did not resolve has nothing to reach; its whois step still runs.
  if (IsRunning(r) && !nameFailed) {
    HostReachStep(r);
    Print(r, "\r\n");
  }
  Notify(r, WM_TOOL_NOTIFY0, 0, kStageWhois);
  // The broadcast address has nothing to ask whois about either.
  const bool refused = nameFailed && r.error == kIcmpInvalidAddress;
  if ((IsRunning(r) || nameFailed) && !refused) {
    // The whois answer comes although Stop was pressed: the status line says so.
    if (r.runState && r.runState->load() == StopRequested) Notify(r, WM_TOOL_NOTIFY0, 0, kStageWhoisAnyway);
    if (r.runState) r.runState->store(Running);
    HostWhoisStep(r);
    Print(r, "\r\n");
  }
  if (r.runState) r.runState->store(Idle);
  Notify(r, WM_TOOL_NOTIFY0, kInfoRunEnded, static_cast<intptr_t>(kInfoRunEnded));
}

bool StartHostInfo(InfoRequest request, std::thread& worker) {
  try {
    worker = std::thread([r = std::move(request)]() mutable { HostInfoWorker(r); });
  } catch (const std::system_error&) {
    return false;
  }
  return true;
}

void HostInfoForm::Clear() {
  officialName_.clear();
  addresses_.clear();
  aliases_.clear();
  whois_ = WhoisForm{};
  status_.clear();
  error_ = false;
  ended_ = false;
}

bool HostInfoForm::Handle(unsigned message, uintptr_t wParam, intptr_t lParam,
                          const std::function<std::string()>& outputText) {
  const char* text = reinterpret_cast<const char*>(wParam);
  switch (message) {
    case WM_TOOL_NOTIFY0:
      if (wParam == kInfoRunEnded) {
        ended_ = true;
        if (error_) return false;
        status_ = LoadText(text_id::kInfoFinished);
        return true;
      }
      if (lParam == kStageWhoisAnyway) {
        status_ = LoadText(text_id::kInfoAlternate);
        return true;
      }
      if (error_ || lParam < kStageRun || lParam > kStageWhois) return false;
      status_ = LoadText(text_id::kInfoSearching + static_cast<unsigned>(lParam));
      return true;
    case WM_TOOL_NOTIFY1:
      if (text && *text) officialName_ = text;
      return false;
    case WM_TOOL_NOTIFY2:
      if (text && *text && addresses_.size() < kInfoMaxListed) addresses_.emplace_back(text);
      return false;
    case WM_TOOL_NOTIFY3:
      if (text && *text && aliases_.size() < kInfoMaxListed) aliases_.emplace_back(text);
      return false;
    case WM_TOOL_NOTIFY4:
      whois_ = WhoisForm{};
      if (outputText) ParseWhoisOutput(outputText(), whois_);
      return false;
    case WM_TOOL_NOTIFY5:
      error_ = true;
      if (wParam == kInfoWhoisFailed) {
        const char* reason = reinterpret_cast<const char*>(lParam);
        status_ = FormatText(text_id::kInfoWhoisFailed, {Arg(reason ? reason : "")});
        return true;
      }
      if (wParam == kInfoInvalidAddress) {
        status_ = "ERROR: " + ErrorText(kIcmpInvalidAddress) + " " + FormatAddress(INADDR_NONE);
        return true;
      }
      status_ = LoadText(wParam == kInfoAddressFailed ? text_id::kInfoAddressError : text_id::kInfoNameError);
      return true;
    default:
      return false;
  }
}

}  // namespace tralbex
