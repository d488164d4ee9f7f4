#include "dns/lookup.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <chrono>
#include <system_error>
#include <thread>
#include <vector>

#include "dns/lookup_kit.h"
#include "dns/print_line.h"
#include "dns/printer.h"
#include "dns/zone_listing.h"
#include "net/byte_reader.h"
#include "net/errors.h"
#include "net/escape.h"
#include "net/output.h"
#include "net/resolve.h"
#include "net/socket_wait.h"
#include "net/texts.h"

namespace tralbex {

namespace {

// Names that may be a typed address for the reverse guess: longer than 6 and shorter than 16 characters.
constexpr std::size_t kReverseGuessMin = 7;
constexpr std::size_t kReverseGuessMax = 15;
// Room for the resolver's answer lists.
constexpr std::size_t kResolverBuffer = 16384;

bool IsDigit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }

// Classic numbers-and-dots parse (one to four parts); network order.
bool ParseClassicAddress(const std::string& text, uint32_t& address) {
  in_addr parsed{};
  if (inet_aton(text.c_str(), &parsed) == 0) return false;
  address = parsed.s_addr;
  return true;
}

bool StopRequested(const LookupRequest& r) { return r.runState != nullptr && r.runState->load() != Running; }

void Notify(PageWindow* page, LookupNote note) {
  const uintptr_t value = EncodeLookupNote(note);
  if (page != nullptr) page->Send(WM_TOOL_NOTIFY0, value, static_cast<intptr_t>(value));
}

// Waits for the reply from the server itself: datagrams from another address or port, or with another
// ID, are dropped and the wait goes on for what remains of the time-out.
int ReceiveReply(int fd, std::vector<uint8_t>& reply, const sockaddr_in& server, uint16_t id,
                 const LookupRequest& request) {
  using clock = std::chrono::steady_clock;
  const auto deadline = clock::now() + std::chrono::milliseconds(request.timeoutMs);
  while (true) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now()).count();
    sockaddr_in from{};
    socklen_t fromLength = sizeof from;
    static const RunState kNeverStop{Running};
    const RunState& stop = request.runState != nullptr ? *request.runState : kNeverStop;
    // Whole seconds, rounded up, so the first wait is the full time-out.
    const unsigned slicesMs = left > 0 ? static_cast<unsigned>((left + 999) / 1000 * 1000) : 0u;
    int got = RecvFromCancellable(fd, reply.data(), reply.size(), 0, &from, &fromLength, slicesMs, stop);
    if (got < 0) return got;
    const bool fromServer = fromLength >= sizeof from && from.sin_addr.s_addr == server.sin_addr.s_addr &&
                            from.sin_port == server.sin_port;
    ByteReader r(DnsMessage(reply.data(), static_cast<std::size_t>(got)));
    uint16_t replyId = 0;
    if (fromServer && r.ReadU16(replyId) && replyId == id) return got;
  }
}

// Sends the query again over TCP to the same server and port and reads the one reply into `reply`.
// False, with the reason printed, when that fails.
bool QueryOverTcp(DnsMessage query, const sockaddr_in& server, const LookupRequest& request,
                  std::vector<uint8_t>& reply) {
  OutputWindow* out = request.output;
  Socket socket(ConnectWithTimeout(server, request.timeoutMs));
  if (!socket) {
    EmitDnsLine(out, "TCP connect to " + request.server + " failed: " + ErrorText(GetLastNetError()));
    return false;
  }
  if (!dns_send_tcp(socket.get(), query)) {
    EmitDnsLine(out, "TCP send to " + request.server + " failed: " + ErrorText(GetLastNetError()));
    return false;
  }
  reply.assign(kDnsMaxTcpMessage + 1, 0);
  const int got = dns_recv_tcp(socket.get(), reply, request.timeoutMs);
  if (got <= 0) {
    EmitDnsLine(out, got == 0 ? "no TCP answer from " + request.server
                              : "TCP receive from " + request.server + " failed: " + ErrorText(GetLastNetError()));
    return false;
  }
  reply.resize(static_cast<std::size_t>(got));
  return true;
}

LookupOutcome RunQuery(LookupRequest& request) {
  OutputWindow* out = request.output;
  std::string name = request.name;
  if (name.size() > 1 && name.back() == '.') name.pop_back();

  uint32_t serverAddress = 0;
  if (!ParseDottedAddress(request.server, serverAddress)) {
    int error = 0;
    const std::optional<bool> found = ResolveNameUnlessStopped(request.server, serverAddress, error, request.runState);
    if (!found) {
      EmitDnsLine(out, kLookupCancelledLine);
      return LookupOutcome::Cancelled;
    }
    if (!*found) {
      EmitDnsLine(out, "couldn't resolve the nameserver name!");
      return LookupOutcome::Failed;
    }
  }

  if (request.queryType == kDnsRequestZone) {
    if (auto reverse = ReverseZoneName(name)) name = *reverse;
    bool complete = false;
    const unsigned records = ListZone(serverAddress, name, out, request.verbose, kDnsTcpWaitMs, request.port,
                                      request.runState, {}, &complete, request.onZoneRecord);
    AppendOutput(out, "\r\n");
    if (StopRequested(request)) {
      EmitDnsLine(out, kLookupCancelledLine);
      return LookupOutcome::Cancelled;
    }
    // A listing that ended without its closing SOA is incomplete, whatever it did list.
    return records > 0 && complete ? LookupOutcome::Answered : LookupOutcome::Failed;
  }

  const LookupQuestion question = LookupQuestionFor(name, request.queryType);

  Socket socket(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  if (!socket) {
    EmitDnsLine(out, "bad socket");
    return LookupOutcome::Failed;
  }
  if (!StopRequested(request)) {
    // Any local port: holding port 53 for the whole wait could keep a local DNS server from starting.
    sockaddr_in local{};
    local.sin_family = AF_INET;
    if (::bind(socket.get(), reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
      EmitDnsLine(out, "bind error " + std::to_string(WsaFromErrno(errno)));
      return LookupOutcome::Failed;
    }
  }

  std::vector<uint8_t> query(kDnsUdpQuerySize);
  // The query offers EDNS(0), so an answer of up to kDnsEdnsUdpSize bytes comes in one datagram.
  std::size_t length = dns_build_query(query, question.name, question.type, true);
  LookupOutcome outcome = LookupOutcome::Failed;
  sockaddr_in server{};
  server.sin_family = AF_INET;
  server.sin_port = htons(request.port);
  server.sin_addr.s_addr = serverAddress;
  // Sends the query and waits for its reply; false when nothing usable came (the reason is printed).
  std::vector<uint8_t> reply;
  auto exchange = [&]() -> bool {
    if (length == 0) {
      EmitDnsLine(out, "sendto error " + std::to_string(kErrNameTooLong));  // the name does not encode
      return false;
    }
    if (StopRequested(request)) return false;
    if (::sendto(socket.get(), query.data(), length, 0, reinterpret_cast<sockaddr*>(&server), sizeof server) < 0) {
      EmitDnsLine(out, "sendto error " + std::to_string(WsaFromErrno(errno)));
      return false;
    }
    if (StopRequested(request)) return false;
    reply.assign(kLookupReplySize, 0);
    ByteReader idReader(DnsMessage(query.data(), length));
    uint16_t id = 0;
    (void)idReader.ReadU16(id);
    const int got = ReceiveReply(socket.get(), reply, server, id, request);
    if (got < 0) {
      if (!StopRequested(request)) {
        if (GetLastNetError() == kErrTimedOut)
          EmitDnsLine(out, "Timed out: no answer from " + request.server + " within " +
                               std::to_string((request.timeoutMs + 999) / 1000) + " s");
        else
          EmitDnsLine(out, "recvfrom error " + std::to_string(GetLastNetError()) + " from " + request.server);
      }
      return false;
    }
    reply.resize(static_cast<std::size_t>(got));
    return true;
  };
  auto flagsOf = [](const std::vector<uint8_t>& message) {
    ByteReader r(message);
    uint16_t id = 0, flags = 0;
    return r.ReadU16(id) && r.ReadU16(flags) ? std::optional<uint16_t>(flags) : std::nullopt;
  };
  bool answered = exchange();
  if (answered) {
    const auto flags = flagsOf(reply);
    const unsigned rcode = flags ? (*flags & 0xFu) : 0u;
    if (flags && (rcode == kDnsRcodeFormErr || rcode == kDnsRcodeNotImp) && !StopRequested(request)) {
      // A server from before EDNS refuses the OPT record: ask again the old way, with a new ID.
      length = dns_build_query(query, question.name, question.type, false);
      answered = exchange();
    }
  }
  if (answered && !StopRequested(request)) {
    const auto flags = flagsOf(reply);
    if (flags && (*flags & kDnsFlagTc) != 0) {
      // The answer did not fit a datagram: ask again over TCP for all of it.
      EmitDnsLine(out, "truncated reply, retrying over TCP");
      if (!QueryOverTcp(DnsMessage(query.data(), length), server, request, reply)) reply.clear();
    }
    if (!reply.empty()) {
      DnsMessage message(reply);
      if (request.replyOut != nullptr) *request.replyOut = reply;
      const std::string problem = dns_print_message(message, request.verbose, out);
      if (!problem.empty()) {
        EmitDnsLine(out, "malformed reply from " + request.server + ": " + problem);
      } else if (const auto f = flagsOf(reply); f && (*f & 0xF) == 0) {
        outcome = LookupOutcome::Answered;
      }
    }
  }
  socket.Close();
  if (StopRequested(request)) {
    EmitDnsLine(out, kLookupCancelledLine);
    return LookupOutcome::Cancelled;
  }
  AppendOutput(out, kLookupCompleteLine);
  return outcome;
}

std::string Dotted(const char* addressBytes) {
  uint32_t address = 0;
  std::memcpy(&address, addressBytes, sizeof address);
  return FormatAddress(address);
}

}  // namespace

LookupQuestion LookupQuestionFor(std::string_view text, uint16_t type) {
  std::string name(text);
  if (name.size() > 1 && name.back() == '.') name.pop_back();
  uint32_t address = 0;
  if (name.size() >= kReverseGuessMin && name.size() <= kReverseGuessMax && IsDigit(name.front()) &&
      IsDigit(name.back()) && ParseClassicAddress(name, address)) {
    const auto* b = reinterpret_cast<const uint8_t*>(&address);
    return {std::to_string(b[3]) + "." + std::to_string(b[2]) + "." + std::to_string(b[1]) + "." +
                std::to_string(b[0]) + ".in-addr.arpa",
            kDnsTypePtr};
  }
  if (type == kDnsTypePtr && (name.empty() || !IsDigit(name.front()))) type = kDnsTypeA;
  return {name, type};
}

LookupOutcome LookupWorker(LookupRequest request) {
  // A Stop pressed between Start and this line must not be lost: only an idle state becomes Running.
  if (request.runState != nullptr) {
    int idle = Idle;
    request.runState->compare_exchange_strong(idle, Running);
  }
  Notify(request.page, LookupNote::Started);
  LookupOutcome outcome = RunQuery(request);
  if (request.runState != nullptr) request.runState->store(Idle);
  Notify(request.page, LookupNote::Ended);
  return outcome;
}

bool StartLookup(const LookupRequest& request) {
  try {
    std::thread(LookupWorker, request).detach();
    return true;
  } catch (const std::system_error&) {
    if (request.output != nullptr && request.output->Alive()) request.output->SetText("thread creation failed");
    return false;
  }
}

LookupOutcome ResolverLookup(std::string_view text, OutputWindow* output, PageWindow* page,
                             ResolverAnswer* resolved) {
  Notify(page, LookupNote::Started);
  const std::string name(text);
  if (output != nullptr && output->Alive()) output->SetText("looking up " + OneLine(name) + "\r\n");
  std::vector<char> buffer(kResolverBuffer);
  hostent entry{};
  hostent* result = nullptr;
  int herr = 0;
  uint32_t address = 0;
  const bool byAddress = ParseDottedAddress(name, address);
  if (byAddress)
    gethostbyaddr_r(&address, sizeof address, AF_INET, &entry, buffer.data(), buffer.size(), &result, &herr);
  else
    gethostbyname_r(name.c_str(), &entry, buffer.data(), buffer.size(), &result, &herr);

  LookupOutcome outcome = LookupOutcome::Failed;
  std::string answer;
  if (result != nullptr) {
    ResolverAnswer local;
    ResolverAnswer& r = resolved != nullptr ? *resolved : local;
    r.officialName = result->h_name ? result->h_name : "";
    answer = "Official name: " + r.officialName + "\r\n";
    if (result->h_addrtype == AF_INET && result->h_length == 4) {
      for (int i = 0; result->h_addr_list && result->h_addr_list[i]; ++i) {
        r.addresses.push_back(Dotted(result->h_addr_list[i]));
        answer += (i == 0 ? "IP address: " : "         ") + r.addresses.back() + "\r\n";
      }
    }
    for (int i = 0; result->h_aliases && result->h_aliases[i]; ++i) {
      r.aliases.emplace_back(result->h_aliases[i]);
      answer += (i == 0 ? "Aliases: " : "         ") + r.aliases.back() + "\r\n";
    }
    outcome = LookupOutcome::Answered;
  } else {
    answer = (byAddress ? "Failed to resolve address " : "Failed to resolve name ") + OneLine(name) + "\r\n";
  }
  AppendOutput(output, MakePrintable(answer));
  Notify(page, LookupNote::Ended);
  return outcome;
}

}  // namespace tralbex
