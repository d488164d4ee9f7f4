#include "directory/host_info.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <ctime>

#include "net/output.h"
#include "net/resolve.h"
#include "net/socket_wait.h"
#include "directory/text_ids.h"
#include "net/texts.h"

namespace tralbex {

namespace {

constexpr unsigned kTextStartLine = 5120;
constexpr unsigned kTextOfficialName = 5121;
constexpr unsigned kTextFirstItem = 5122;
constexpr unsigned kTextFurtherItem = 5123;
constexpr unsigned kTextIpAddress = 5124;
constexpr unsigned kTextAliases = 5125;
constexpr unsigned kTextNoAddress = 5126;
constexpr unsigned kTextReachable = 5127;
constexpr unsigned kTextPingFailed = 5128;
constexpr unsigned kTextNetQuery = 5129;
constexpr unsigned kTextSearching = 5140;
constexpr unsigned kTextEnded = 5144;
constexpr unsigned kTextAlternate = 5145;
constexpr unsigned kTextNameError = 5146;
constexpr unsigned kTextAddressError = 5147;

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

// Reads one whois answer: chunks until the server closes, the time-out passes or a stop is requested.
// Returns true when the answer was a "no match" (the query is to be tried in another form).
bool ReadWhoisAnswer(InfoRequest& r, int fd, std::string& lastText, bool& dataArrived) {
  std::array<char, kWhoisChunk + 1> buffer{};
  CrLfState crlf;
  unsigned waited = 0;
  while (IsRunning(r)) {
    int ready = WaitReadable(fd, kWhoisSliceMs);
    if (ready < 0) return false;
    if (ready == 0) {
      waited += kWhoisSliceMs;
      if (waited >= kWhoisReadTimeoutMs) return false;
      continue;
    }
    waited = 0;
    ssize_t n = ::recv(fd, buffer.data(), kWhoisChunk, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    std::string_view chunk(buffer.data(), static_cast<std::size_t>(n));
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
  return FormatText(kTextStartLine, {Arg(host), Arg(static_cast<unsigned>(kInfoEchoAttempts)),
                                     Arg(kInfoEchoTimeoutMs), Arg(kInfoEchoDataSize), Arg(0u), Arg(when)});
}

bool HostLookupStep(InfoRequest& r) {
  uint32_t dotted = 0;
  const bool isAddress = ParseDottedAddress(r.host, dotted);
  HostEntry entry;
  if (isAddress) {
    // The typed address is the one to use, whether or not it has a name.
    r.address = dotted;
    if (!LookupHostEntry({}, &dotted, entry)) {
      Print(r, FormatText(directory_text::kAddressFailed, {Arg(r.host)}));
      Notify(r, WM_TOOL_NOTIFY5, kInfoAddressFailed, 0);
      return true;
    }
  } else if (!LookupHostEntry(r.host, nullptr, entry) || entry.addresses.empty()) {
    Print(r, FormatText(directory_text::kNameFailed, {Arg(r.host)}));
    Notify(r, WM_TOOL_NOTIFY5, kInfoNameFailed, 0);
    return false;
  }
  if (!entry.addresses.empty() && !isAddress) r.address = entry.addresses.front();
  r.officialName = entry.name;
  std::string text = FormatText(kTextOfficialName, {Arg(entry.name)});
  NotifyText(r, WM_TOOL_NOTIFY1, entry.name);
  for (std::size_t i = 0; i < entry.addresses.size(); ++i) {
    std::string dottedText = AddressText(entry.addresses[i]);
    text += i == 0 ? FormatText(kTextFirstItem, {Arg(LoadText(kTextIpAddress)), Arg(dottedText)})
                   : FormatText(kTextFurtherItem, {Arg(dottedText)});
    NotifyText(r, WM_TOOL_NOTIFY2, dottedText);
  }
  for (std::size_t i = 0; i < entry.aliases.size(); ++i) {
    text += i == 0 ? FormatText(kTextFirstItem, {Arg(LoadText(kTextAliases)), Arg(entry.aliases[i])})
                   : FormatText(kTextFurtherItem, {Arg(entry.aliases[i])});
    NotifyText(r, WM_TOOL_NOTIFY3, entry.aliases[i]);
  }
  Print(r, text);
  return true;
}

void HostReachStep(InfoRequest& r) {
  if (r.address == 0) {
    Print(r, LoadText(kTextNoAddress));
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
    Print(r, FormatText(kTextReachable, {Arg(context.host), Arg(r.roundTrip)}));
  } else {
    Print(r, FormatText(kTextPingFailed,
                        {Arg(context.host), Arg(static_cast<unsigned>(attempts)), Arg(code), Arg(ErrorText(code))}));
  }
}

void HostWhoisStep(InfoRequest& r) {
  std::string server = r.whoisServer;
  uint32_t serverAddress = 0;
  int error = 0;
  if (!ResolveName(server, serverAddress, error)) {
    Print(r, FormatText(directory_text::kNameFailed, {Arg(server)}));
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
      Print(r, LoadText(why == kErrAccess || why == 10024 || why == 10055 ? directory_text::kNoSocket : directory_text::kNoConnect));
      return;
    }
    Socket socket(fd);
    std::string line = query + "\r\n";
    if (SendWithTimeout(socket.get(), line.data(), line.size(), kWhoisConnectTimeoutMs) != static_cast<int>(line.size())) {
      Print(r, LoadText(directory_text::kNoSend));
      return;
    }
    bool unanswered = ReadWhoisAnswer(r, socket.get(), lastText, dataArrived);
    socket.Close();
    if (!unanswered) break;

    // Try the query in another form.
    if (named && query.find('.') != std::string::npos) {
      // The parent domain, at the domain-name registry.
      query.erase(0, query.find('.') + 1);
      server = r.domainWhoisServer;
      if (!ResolveName(server, serverAddress, error)) {
        Print(r, FormatText(directory_text::kNameFailed, {Arg(server)}));
        return;
      }
    } else if (!named && query.find('.') != std::string::npos) {
      // A shorter network (or name): drop the last part.
      query.erase(query.rfind('.'));
    } else if (dataArrived || !named || r.address == 0) {
      break;
    } else {
      query = FormatText(kTextNetQuery, {Arg(AddressText(r.address))});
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
  if (IsRunning(r) || nameFailed) {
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
        status_ = LoadText(kTextEnded);
        return true;
      }
      if (lParam == kStageWhoisAnyway) {
        status_ = LoadText(kTextAlternate);
        return true;
      }
      if (error_ || lParam < kStageRun || lParam > kStageWhois) return false;
      status_ = LoadText(kTextSearching + static_cast<unsigned>(lParam));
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
      status_ = LoadText(wParam == kInfoAddressFailed ? kTextAddressError : kTextNameError);
      return true;
    default:
      return false;
  }
}

}  // namespace tralbex
