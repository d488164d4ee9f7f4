#include "smalltools/quote.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <cerrno>

#include "net/errors.h"
#include "net/output.h"
#include "net/probe_context.h"
#include "net/resolve.h"
#include "net/settings.h"
#include "net/socket_wait.h"
#include "net/text_ids.h"
#include "net/texts.h"
#include "net/timing.h"

namespace tralbex {

namespace {

bool Stopping(const QuoteRequest& r) { return r.runState && r.runState->load() != Running; }

// Waits for `events` on fd for at most ms, in slices so that a stop request is seen at once.
// 1 ready (with *got), 0 timed out or stopped, -1 failed.
int WaitStoppable(const QuoteRequest& r, int fd, short events, unsigned ms, short* got) {
  const uint32_t start = TickCount();
  for (;;) {
    if (Stopping(r)) return 0;
    uint32_t spent = TickCount() - start;
    if (spent >= ms) return 0;
    pollfd p{fd, events, 0};
    int rc = ::poll(&p, 1, static_cast<int>(std::min<uint32_t>(ms - spent, kQuoteStopSliceMs)));
    if (rc < 0 && errno == EINTR) continue;
    if (rc < 0) return FailFromErrno();
    if (rc > 0) {
      *got = p.revents;
      return 1;
    }
  }
}

void ShowFailure(const QuoteRequest& r, int error) {
  AppendOutput(r.output, FormatText(text_id::kQuoteFailed, {Arg(r.server), Arg(ErrorText(error))}));
}

QuoteEnd Converse(QuoteRequest& r, const sockaddr_in& target) {
  Socket socket = ConnectCancellable(target, kQuoteConnectTimeoutMs, r.runState, true);
  if (!socket) {
    if (Stopping(r)) return QuoteEnd::kStopped;
    ShowFailure(r, GetLastNetError());
    return QuoteEnd::kFailed;
  }
  std::array<char, kQuoteChunk> buffer{};
  std::size_t total = 0;
  bool atLineStart = true;  // the output ends with a line break (or is empty)
  while (total < kQuoteMaxBytes) {
    short got = 0;
    int rc = WaitStoppable(r, socket.get(), POLLIN, kQuoteReadTimeoutMs, &got);
    if (rc == 0) return Stopping(r) ? QuoteEnd::kStopped : QuoteEnd::kSilent;
    if (rc < 0) {
      ShowFailure(r, GetLastNetError());
      return QuoteEnd::kFailed;
    }
    ssize_t n = ::recv(socket.get(), buffer.data(), buffer.size(), 0);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    if (n < 0) {
      // A reset after the connection was made is a failed connection too: say so, after whatever
      // part of the quote came.
      const int error = WsaFromErrno(errno);
      if (!atLineStart) AppendOutput(r.output, "\r\n");
      ShowFailure(r, error);
      return QuoteEnd::kFailed;
    }
    if (n == 0) return QuoteEnd::kComplete;
    if (r.received) r.received(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
    // AppendEscaped shows at most kEscapedMaxBytes of one call; a long read goes in several calls.
    for (std::size_t at = 0; at < static_cast<std::size_t>(n); at += kEscapedMaxBytes)
      AppendEscaped(r.output, buffer.data() + at, std::min<std::size_t>(kEscapedMaxBytes, static_cast<std::size_t>(n) - at));
    total += static_cast<std::size_t>(n);
    atLineStart = buffer[static_cast<std::size_t>(n) - 1] == '\n';
  }
  return QuoteEnd::kComplete;
}

}  // namespace

QuoteEnd QuoteWorker(QuoteRequest& r) {
  if (r.page) r.page->Send(WM_TOOL_NOTIFY0, 0, 0);
  QuoteEnd end = QuoteEnd::kFailed;
  ProbeContext context;
  if (!ResolveHost(context, r.server)) {
    ShowFailure(r, kErrHostNotFound);
  } else {
    context.target.sin_port = htons(r.port);
    end = Converse(r, context.target);
    AppendOutput(r.output, "\r\n");
  }
  if (r.runState) r.runState->store(Idle);
  if (r.page) r.page->Send(WM_TOOL_NOTIFY1, 0, 0);
  return end;
}

bool StartQuote(QuoteRequest request, std::thread& worker) {
  try {
    worker = std::thread([request]() mutable { QuoteWorker(request); });
  } catch (const std::system_error&) {
    return false;
  }
  return true;
}

std::string QuoteDefaultServer(const SettingsStore& store) {
  return store.ReadTextSetting(kQuoteSection, "DefaultServer", "qotd.orvalent.com");
}

}  // namespace tralbex
