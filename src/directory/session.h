// The Finger and Whois session: one text request to a TCP service, then everything the server sends
// until it closes the connection. The session never blocks on the network after it has started: it
// is a state machine fed with socket events by whoever owns the thread (a page through a socket
// notifier, the CLI through poll), so Stop is honoured at once.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "net/errors.h"
#include "net/sinks.h"

namespace tralbex {

enum class SessionMember { Finger, Whois };

struct PendingLookup;

// How each member talks to its service.
struct SessionMemberInfo {
  uint16_t port;
  std::size_t firstRead;  // bytes taken by the one read right after the request went out
  std::size_t laterRead;  // bytes taken per readable event
  unsigned nameFailureText;  // text printed when the host name does not resolve
};
const SessionMemberInfo& MemberInfo(SessionMember member);

inline constexpr uint16_t kFingerPort = 79;
inline constexpr uint16_t kWhoisPort = 43;
// Received text is converted in pieces of at most this many bytes.
inline constexpr std::size_t kCrLfChunk = 1008;
// A connect that has not completed by then fails with "Failed to connect".
inline constexpr unsigned kSessionConnectTimeoutMs = 20000;
// A server that stays silent this long ends the session ("Timed out").
inline constexpr unsigned kSessionIdleTimeoutMs = 60000;
// Bounds of one answer that no real finger or whois answer reaches; past them the session ends with
// a line that says which one was hit.
struct SessionLimits {
  std::size_t maxBytes = std::size_t{64} << 20;  // 64 MiB of text
  std::chrono::milliseconds maxTime = std::chrono::minutes(10);
};
// Sending the request may wait this long for room in the socket buffer.
inline constexpr unsigned kSessionSendTimeoutMs = 10000;

// Line-end state carried from one received chunk to the next, so a CR LF pair split between two
// reads is not shown as two line ends.
// It also holds the start of a UTF-8 character cut off at the end of a read, so that the character
// is shown whole once its remaining bytes arrive.
struct CrLfState {
  bool lastWasCr = false;
  std::string cutCharacter;
};

// Received bytes with every line end as CR LF (CR LF stays, a lone LF or a lone CR becomes CR LF),
// made printable under kEscapeServerText: valid UTF-8 and tab pass, other control bytes and invalid
// sequences are shown as "<n>". With a state, a character cut at the end is kept back for the next
// call; FinishReceivedText shows what is kept back when the text ends there.
std::string ConvertReceivedText(std::string_view bytes, CrLfState* state = nullptr);
std::string FinishReceivedText(CrLfState& state);

// Appends received text through AppendOutput after ConvertReceivedText, in pieces of at most
// kCrLfChunk bytes. `state` may be null (each call then starts afresh).
void AppendWithCrLf(OutputWindow* output, std::string_view bytes, CrLfState* state = nullptr);

// The host and request a Finger text stands for: "user@host" asks host for user; "@host" and a text
// without "@" send an empty line. Everything after the first "@" is the host.
struct FingerTarget {
  std::string host;
  std::string request;  // ends in CR LF
};
FingerTarget SplitFingerText(std::string_view text);

// How the last session ended.
enum class SessionEnd {
  None,       // none has ended yet, or it was closed with PageDestroyed
  Complete,   // connected, and the server closed (or the connection broke)
  Cancelled,  // Stop
  Failed,     // the name, the socket, the connect or the request failed
  TimedOut,   // the server stayed silent too long
};

// What the session waits for on its socket.
enum class SessionWait { None, Writable, Readable };

// Events the driver feeds into SessionHandler.
enum class SessionEvent {
  Writable,       // the socket became writable (the connect finished, one way or the other)
  Readable,       // data arrived or the peer closed
  TimedOut,       // TimeoutMs() passed without the awaited event
  Cancel,         // the user pressed Stop
  PageDestroyed,  // the owner goes away: close quietly
};

class Session {
 public:
  // `output` receives the text; `page` (may be null) receives WM_TOOL_RUNSTATE when the session
  // starts and ends, and WM_TOOL_NOTIFY0 (255, 0) when it has ended.
  Session(SessionMember member, OutputWindow* output, PageWindow* page);
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;
  ~Session() = default;

  SessionMember member() const { return member_; }
  // The TCP port asked; the member's own port unless overridden (tests use loopback servers).
  uint16_t port() const { return port_; }
  void SetPort(uint16_t port) { port_ = port; }
  // A page's run state, set to Running while the session is active and to Idle when it ends, each
  // before the page is told (may be null).
  void SetRunState(RunState* state) { runState_ = state; }
  void SetLimits(const SessionLimits& limits) { limits_ = limits; }
  // Optional taps beside the output window, for callers that keep the parts apart (the CLI's JSON
  // document): `received` gets the server's bytes as they came, `notes` the session's own lines
  // (failures, limits) without the plain closing line.
  struct Tap {
    std::function<void(std::string_view)> received;
    std::function<void(std::string_view)> notes;
  };
  void SetTap(Tap tap) { tap_ = std::move(tap); }
  void SetTimeouts(unsigned connectMs, unsigned idleMs) {
    connectTimeoutMs_ = connectMs;
    idleTimeoutMs_ = idleMs;
  }

  bool Active() const { return state_ != State::Idle; }
  SessionEnd LastEnd() const { return lastEnd_; }
  // The socket to watch (-1 when idle), what to watch it for, and the milliseconds left before the
  // driver should feed TimedOut.
  int Fd() const { return socket_.get(); }
  // Changes whenever the session moves to another descriptor (which may reuse the old number), so a
  // driver knows to watch afresh.
  unsigned FdGeneration() const { return fdGeneration_; }
  SessionWait Waiting() const;
  unsigned TimeoutMs() const;

 private:
  // Resolving: the resolver thread works and will wake the session through Fd().
  enum class State { Idle, Resolving, Connecting, Reading };
  friend bool StartSession(Session&, std::string_view, std::string_view);
  friend void SessionHandler(Session&, SessionEvent);

  bool Begin(std::string_view hostText, std::string_view requestText);
  bool Resolved();
  void SetSocket(Socket socket);
  void Connected();
  void ReadOnce(std::size_t size, bool atStart);
  void End(SessionEnd how, std::string_view endText);
  void Fail();
  void Print(std::string_view text);
  // "Failed to connect to HOST port N: error text" for the last error.
  void PrintConnectFailure();

  SessionMember member_;
  OutputWindow* output_;
  PageWindow* page_;
  RunState* runState_ = nullptr;
  uint16_t port_;
  unsigned connectTimeoutMs_ = kSessionConnectTimeoutMs;
  unsigned idleTimeoutMs_ = kSessionIdleTimeoutMs;
  State state_ = State::Idle;
  SessionEnd lastEnd_ = SessionEnd::None;
  std::chrono::steady_clock::time_point deadline_{};  // by when the awaited event must come
  // While reading: the idle deadline counts from the last line end, this one from the request.
  std::chrono::steady_clock::time_point answerDeadline_{};
  SessionLimits limits_;
  std::size_t received_ = 0;
  Socket socket_;
  unsigned fdGeneration_ = 0;
  std::shared_ptr<PendingLookup> lookup_;
  std::string hostText_;
  std::string request_;
  CrLfState crlf_;
  Tap tap_;
};

// Starts a session. Finger takes host and request from `hostText` (SplitFingerText) and ignores
// `requestText`; Whois asks the server `hostText` for `requestText` + CR LF. The host is resolved on
// a helper thread (a dotted address is used as typed); then the socket is opened, bound and
// connected, each step as the driver feeds the session's events. Returns true when the session runs;
// every failure, now or later, is printed, followed by "**complete**", and leaves no socket open. A session that is already active is left
// alone and false is returned.
bool StartSession(Session& session, std::string_view hostText, std::string_view requestText);

// Feeds one event to an active session (events for an idle session are ignored). The session ends
// with "**complete**" when the server closes or an error occurs, with a "Stopped: ..." line when the
// answer passes a bound of SessionLimits (SessionEnd::Failed), with "Timed out" when no line end came
// for the idle time, with "**cancelled**" on Cancel, and
// without any text on PageDestroyed.
void SessionHandler(Session& session, SessionEvent event);

}  // namespace tralbex
