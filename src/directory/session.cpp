#include "directory/session.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <system_error>
#include <thread>

#include "net/escape.h"
#include "net/output.h"
#include "net/resolve.h"
#include "net/socket_wait.h"
#include "net/text_ids.h"
#include "net/texts.h"

namespace tralbex {

namespace {


constexpr SessionMemberInfo kFinger{kFingerPort, 512, 1008, text_id::kNameFailed};
constexpr SessionMemberInfo kWhois{kWhoisPort, 256, 256, text_id::kWhoisNameFailed};

std::string_view TrimLeadingBlanks(std::string_view text) {
  std::size_t start = text.find_first_not_of(' ');
  return start == std::string_view::npos ? std::string_view() : text.substr(start);
}

std::chrono::steady_clock::time_point After(unsigned ms) {
  return std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
}

}  // namespace

// The answer of the resolver thread; shared with it, since a session may end before the answer comes.
struct PendingLookup {
  std::string host;
  bool dotted = false;
  uint32_t address = 0;  // network order
  bool ok = false;
  std::atomic<bool> done{false};
};

namespace {

// A typed address is used as it is (many hosts have no reverse name); a name gives its first address.
void RunLookup(PendingLookup& lookup) {
  if (lookup.dotted) {
    lookup.ok = true;
  } else {
    int error = 0;
    lookup.ok = ResolveName(lookup.host, lookup.address, error);
  }
  lookup.done.store(true);
}

}  // namespace

const SessionMemberInfo& MemberInfo(SessionMember member) {
  return member == SessionMember::Finger ? kFinger : kWhois;
}

namespace {

// How many bytes at the end of `run` begin a UTF-8 character that the run cuts off.
std::size_t CutCharacterLength(std::string_view run) {
  for (std::size_t k = 1; k <= 3 && k <= run.size(); ++k) {
    const auto lead = static_cast<unsigned char>(run[run.size() - k]);
    if ((lead & 0xC0) == 0x80) continue;  // a continuation byte: look further back
    const std::size_t needed = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 1;
    return lead >= 0xC2 && lead <= 0xF4 && needed > k ? k : 0;
  }
  return 0;
}

}  // namespace

std::string ConvertReceivedText(std::string_view bytes, CrLfState* state) {
  CrLfState local;
  CrLfState& s = state ? *state : local;
  std::string joined;
  if (!s.cutCharacter.empty()) {
    joined = std::move(s.cutCharacter) + std::string(bytes);
    s.cutCharacter.clear();
    bytes = joined;
  }
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 8);
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    if (b == '\n') {
      // The CR before it already produced the line end.
      if (!s.lastWasCr) out += "\r\n";
      s.lastWasCr = false;
      ++i;
      continue;
    }
    if (b == '\r') {
      out += "\r\n";
      s.lastWasCr = true;
      ++i;
      continue;
    }
    s.lastWasCr = false;
    std::size_t end = bytes.find_first_of("\r\n", i);
    std::string_view run = bytes.substr(i, end == std::string_view::npos ? std::string_view::npos : end - i);
    i += run.size();
    if (state && i == bytes.size()) {
      const std::size_t cut = CutCharacterLength(run);
      s.cutCharacter.assign(run.substr(run.size() - cut));
      run.remove_suffix(cut);
    }
    AppendEscapedText(out, run, kEscapeServerText);
  }
  return out;
}

std::string FinishReceivedText(CrLfState& state) {
  std::string out = EscapeText(state.cutCharacter, kEscapeServerText);
  state.cutCharacter.clear();
  return out;
}

void AppendWithCrLf(OutputWindow* output, std::string_view bytes, CrLfState* state) {
  CrLfState local;
  CrLfState& s = state ? *state : local;
  while (!bytes.empty()) {
    std::string_view piece = bytes.substr(0, kCrLfChunk);
    bytes.remove_prefix(piece.size());
    AppendOutput(output, ConvertReceivedText(piece, &s));
  }
}

FingerTarget SplitFingerText(std::string_view text) {
  FingerTarget target;
  std::size_t at = text.find('@');
  if (at == std::string_view::npos) {
    target.host = std::string(text);
    target.request = "\r\n";
  } else {
    target.host = std::string(text.substr(at + 1));
    target.request = std::string(text.substr(0, at)) + "\r\n";
  }
  return target;
}

Session::Session(SessionMember member, OutputWindow* output, PageWindow* page)
    : member_(member), output_(output), page_(page), port_(MemberInfo(member).port) {}

SessionWait Session::Waiting() const {
  switch (state_) {
    case State::Resolving: return SessionWait::Readable;
    case State::Connecting: return SessionWait::Writable;
    case State::Reading: return SessionWait::Readable;
    case State::Idle: break;
  }
  return SessionWait::None;
}

unsigned Session::TimeoutMs() const {
  if (state_ == State::Idle) return 0;
  const auto until = state_ == State::Reading ? std::min(deadline_, answerDeadline_) : deadline_;
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
  return left.count() > 0 ? static_cast<unsigned>(left.count()) : 0;
}

void Session::Print(std::string_view text) {
  if (tap_.notes) tap_.notes(text);
  AppendOutput(output_, text);
}

bool Session::Begin(std::string_view hostText, std::string_view requestText) {
  state_ = State::Resolving;
  lastEnd_ = SessionEnd::None;
  crlf_ = CrLfState{};
  if (runState_) runState_->store(Running);
  if (page_) page_->Send(WM_TOOL_RUNSTATE, 0, 0);

  // Finger takes host and user from one text; Whois asks the server for the search text.
  std::string hostPart(hostText);
  if (member_ == SessionMember::Finger) {
    FingerTarget target = SplitFingerText(hostText);
    hostPart = std::move(target.host);
    request_ = std::move(target.request);
  } else {
    request_ = std::string(requestText) + "\r\n";
  }
  hostText_ = hostPart;
  std::string_view host = TrimLeadingBlanks(hostText_);
  auto lookup = std::make_shared<PendingLookup>();
  lookup->host = std::string(host);
  lookup->dotted = ParseDottedAddress(host, lookup->address);
  if (host.empty()) {
    Print(FormatText(MemberInfo(member_).nameFailureText, {Arg(OneLine(hostText_))}));
    return false;
  }

  // The resolver may take seconds; it runs on a thread of its own and wakes the session through a
  // socket pair, so the page stays responsive and Stop works meanwhile.
  int pair[2] = {-1, -1};
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, pair) == 0) {
    Socket wake(pair[1]);
    try {
      std::thread([lookup, fd = wake.get()] {
        Socket writer(fd);
        RunLookup(*lookup);
        char done = 1;
        ::send(writer.get(), &done, 1, MSG_NOSIGNAL);
      }).detach();
      wake.Release();
      SetSocket(Socket(pair[0]));
      lookup_ = std::move(lookup);
      state_ = State::Resolving;
      deadline_ = After(connectTimeoutMs_);
      return true;
    } catch (const std::system_error&) {
      ::close(pair[0]);
    }
  }
  // No thread to be had: resolve here.
  RunLookup(*lookup);
  lookup_ = std::move(lookup);
  return Resolved();
}

bool Session::Resolved() {
  std::shared_ptr<PendingLookup> lookup = std::move(lookup_);
  socket_.Close();
  if (!lookup || !lookup->done.load() || !lookup->ok) {
    Print(FormatText(lookup && lookup->dotted ? text_id::kAddressFailed : MemberInfo(member_).nameFailureText,
                     {Arg(OneLine(hostText_))}));
    return false;
  }
  Socket socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!socket) {
    SetLastNetError(WsaFromErrno(errno));
    Print(LoadText(text_id::kNoSocket));
    return false;
  }
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_addr.s_addr = htonl(INADDR_ANY);
  if (::bind(socket.get(), reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
    SetLastNetError(WsaFromErrno(errno));
    Print(LoadText(text_id::kSocketNotBound) + "\r\n");
    return false;
  }
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port_);
  to.sin_addr.s_addr = lookup->address;
  SetSocket(std::move(socket));
  state_ = State::Connecting;
  if (::connect(socket_.get(), reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0) return Connected(), true;
  if (errno != EINPROGRESS) {
    SetLastNetError(WsaFromErrno(errno));
    socket_.Close();
    PrintConnectFailure();
    return false;
  }
  // The connect completes in the background; the driver reports when the socket turns writable.
  deadline_ = After(connectTimeoutMs_);
  return true;
}

void Session::PrintConnectFailure() {
  Print(FormatText(text_id::kConnectFailed, {Arg(OneLine(hostText_)), Arg(unsigned{port_}), Arg(ErrorText(GetLastNetError()))}));
}

void Session::SetSocket(Socket socket) {
  socket_ = std::move(socket);
  ++fdGeneration_;
}

void Session::Connected() {
  std::string_view pending = request_;
  while (!pending.empty()) {
    int sent = SendWithTimeout(socket_.get(), pending.data(), pending.size(), kSessionSendTimeoutMs);
    if (sent <= 0) {
      socket_.Close();
      Print(LoadText(text_id::kNoSend));
      Fail();
      return;
    }
    pending.remove_prefix(static_cast<std::size_t>(sent));
  }
  state_ = State::Reading;
  deadline_ = After(idleTimeoutMs_);
  answerDeadline_ = std::chrono::steady_clock::now() + limits_.maxTime;
  received_ = 0;
  ReadOnce(MemberInfo(member_).firstRead, true);
}

void Session::ReadOnce(std::size_t size, bool atStart) {
  std::array<char, kCrLfChunk> buffer;
  size = std::min(size, buffer.size());
  ssize_t n = ::recv(socket_.get(), buffer.data(), size, MSG_DONTWAIT);
  if (n > 0) {
    const std::string_view chunk(buffer.data(), static_cast<std::size_t>(n));
    received_ += chunk.size();
    if (received_ > limits_.maxBytes) {
      // A server that sends without end would fill memory and the window; no real answer is this long.
      End(SessionEnd::Failed, FormatText(text_id::kSessionTooLong, {Arg(limits_.maxBytes >> 20)}));
      return;
    }
    if (tap_.received) tap_.received(chunk);
    AppendWithCrLf(output_, chunk, &crlf_);
    // The idle time counts from the last whole line, so a byte now and then does not keep it alive.
    if (chunk.find_first_of("\r\n") != std::string_view::npos) deadline_ = After(idleTimeoutMs_);
    return;
  }
  // Right after the request nothing may have come yet; the close, if any, is reported as an event.
  if (atStart) return;
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
  if (n < 0) SetLastNetError(WsaFromErrno(errno));
  End(SessionEnd::Complete, LoadText(text_id::kSessionComplete));
}

void Session::End(SessionEnd how, std::string_view endText) {
  lastEnd_ = how;
  socket_.Close();
  lookup_.reset();
  if (std::string cut = FinishReceivedText(crlf_); !cut.empty()) AppendOutput(output_, cut);
  // A closing line that says why (a limit was hit) is a note too; the plain closing lines are not.
  if (tap_.notes && endText != LoadText(text_id::kSessionComplete) && endText != LoadText(text_id::kSessionCancelled))
    tap_.notes(endText);
  AppendOutput(output_, endText);
  state_ = State::Idle;
  request_.clear();
  if (runState_) runState_->store(Idle);
  if (page_) {
    page_->Send(WM_TOOL_RUNSTATE, 0, 0);
    page_->Send(WM_TOOL_NOTIFY0, 255, 0);
  }
}

void Session::Fail() { End(SessionEnd::Failed, LoadText(text_id::kSessionComplete)); }

bool StartSession(Session& session, std::string_view hostText, std::string_view requestText) {
  if (session.Active()) return false;
  if (session.Begin(hostText, requestText)) return true;
  session.socket_.Close();
  session.Fail();
  return false;
}

void SessionHandler(Session& session, SessionEvent event) {
  using State = Session::State;
  if (session.state_ == State::Idle) return;
  switch (event) {
    case SessionEvent::Writable:
      if (session.state_ != State::Connecting) return;
      if (int error = PendingSocketError(session.socket_.get()); error != 0) {
        SetLastNetError(error);
        session.socket_.Close();
        session.PrintConnectFailure();
        session.Fail();
        return;
      }
      session.Connected();
      return;
    case SessionEvent::Readable:
      if (session.state_ == State::Resolving) {
        char byte = 0;
        if (::recv(session.socket_.get(), &byte, 1, 0) < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
        if (!session.Resolved()) {
          session.socket_.Close();
          session.Fail();
        }
        return;
      }
      if (session.state_ != State::Reading) return;
      session.ReadOnce(MemberInfo(session.member_).laterRead, false);
      return;
    case SessionEvent::TimedOut:
      if (session.state_ == State::Resolving) {
        // The resolver did not answer in time: the name counts as unresolved.
        if (session.lookup_ && session.lookup_->done.load()) {
          // It answered just now after all.
          SessionHandler(session, SessionEvent::Readable);
          return;
        }
        session.socket_.Close();
        session.Resolved();
        session.Fail();
      } else if (session.state_ == State::Connecting) {
        SetLastNetError(kErrConnTimedOut);
        session.socket_.Close();
        session.PrintConnectFailure();
        session.Fail();
      } else if (session.answerDeadline_ <= session.deadline_) {  // the whole answer's bound came first
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(session.limits_.maxTime).count();
        session.End(SessionEnd::Failed, FormatText(text_id::kSessionTooSlow, {Arg(static_cast<long long>(seconds))}));
      } else {
        session.Print(LoadText(text_id::kSessionTimedOut));
        session.End(SessionEnd::TimedOut, LoadText(text_id::kSessionComplete));
      }
      return;
    case SessionEvent::Cancel:
      session.End(SessionEnd::Cancelled, LoadText(text_id::kSessionCancelled));
      return;
    case SessionEvent::PageDestroyed:
      session.socket_.Close();
      session.lookup_.reset();
      session.state_ = State::Idle;
      session.lastEnd_ = SessionEnd::None;
      if (session.runState_) session.runState_->store(Idle);
      session.request_.clear();
      return;
  }
}

}  // namespace tralbex
