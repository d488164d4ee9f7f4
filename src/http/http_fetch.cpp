#include "http/http_fetch.h"

#include <arpa/inet.h>

#include <string>
#include <vector>

#include "net/output.h"
#include "net/resolve.h"
#include "net/trace.h"

namespace tralbex {

namespace {

// The waits: the connection gets max(t, 1300) ms, the handshake t, each send and receive t + 100 ms.
constexpr unsigned kMinConnectMs = 1300;
constexpr unsigned kExtraMs = 100;

void Note(HttpRequest& request, std::string_view line) {
  request.lastNote.assign(line);
  AppendOutput(request.notes, std::string(line) + "\r\n");
}

// The status line's text at the end of a fetch.
std::string EndStatus(const HttpRequest& request, HttpOutcome outcome) {
  switch (outcome) {
    case HttpOutcome::kComplete: {
      const std::string& line = request.view.Header().StatusLine();
      return line.empty() ? std::string("The server closed the connection without an answer.") : MakePrintable(line);
    }
    case HttpOutcome::kNotResolved:
      return "Name not resolved";
    case HttpOutcome::kStopped:
      return "Stopped";
    default:
      return request.lastNote;
  }
}

}  // namespace

HttpSettings LoadHttpSettings(const SettingsStore& store) {
  HttpSettings s;
  s.flag = store.ReadIntSetting(kHtmlSection, "Flag", s.flag);
  s.timeout = store.ReadIntSetting(kHtmlSection, "Timeout", s.timeout);
  s.caFile = store.ReadTextSetting(kHtmlSection, "CAFile", s.caFile);
  s.insecure = store.ReadIntSetting(kHtmlSection, "Insecure", s.insecure);
  return s;
}

void SaveHttpSettings(SettingsStore& store, const HttpSettings& s) {
  store.WriteIntSetting(kHtmlSection, "Flag", s.flag);
  store.WriteIntSetting(kHtmlSection, "Timeout", s.timeout);
  store.WriteTextSetting(kHtmlSection, "CAFile", s.caFile);
  store.WriteIntSetting(kHtmlSection, "Insecure", s.insecure);
}

bool ClampHttpTimeout(int& timeout) {
  const int before = timeout;
  if (timeout < kHtmlMinTimeout) timeout = kHtmlMinTimeout;
  if (timeout > kHtmlMaxTimeout) timeout = kHtmlMaxTimeout;
  return timeout != before;
}

std::string BuildHttpRequest(const HttpUrl& url, int mode) {
  std::string text = (mode & kHttpHeadOnly) ? "HEAD " : "GET ";
  text += url.path;
  text += " HTTP/1.0\r\nHost: ";
  text += url.hostHeader;
  text += "\r\nAccept: */*\r\nUser-Agent: Orvalent_Skylume/5.0\r\n\r\n";
  return text;
}

std::string UrlErrorLine(const HttpUrl& url) { return url.error; }

void ShowHttpData(HttpRequest& request, std::string_view text) {
  if (request.rawBytes) {
    request.view.ScanHeader(text);  // the status line is still learnt
    request.rawBytes(text);
    return;
  }
  std::string shown = request.view.Show(text);
  if (!shown.empty()) AppendOutput(request.output, shown);
}

HttpOutcome HttpGet(HttpRequest& request) {
  const unsigned t = static_cast<unsigned>(request.timeout) * 1000u;
  const std::string where = request.url.host + " port " + std::to_string(request.url.port);
  HttpConnection connection;
  HttpOutcome outcome = HttpOutcome::kComplete;
  int code = 0;

  if (int rc = connection.Connect(request.target, std::max(t, kMinConnectMs), request.stop); rc != 0) {
    TraceLine(request.trace, "connect2 failed (" + std::to_string(rc) + ")\r\n");
    if (rc == kHttpStopped) return HttpOutcome::kStopped;
    Note(request, "Failed to connect to " + where + ": " + HttpErrorText(rc));
    return HttpOutcome::kConnectFailed;
  }
  TraceLine(request.trace, "connected\r\n");

  if (request.url.https) {
    std::string error;
    if (!connection.StartTls(request.url.host, request.tls, t, request.stop, error)) {
      if (error == "Stopped") return HttpOutcome::kStopped;
      Note(request, error);
      return HttpOutcome::kTlsFailed;
    }
    if (request.showTls) {
      for (const auto& line : connection.TlsLines()) Note(request, MakePrintable(line));
    }
  }

  if (int rc = connection.Send(BuildHttpRequest(request.url, request.mode), t + kExtraMs, request.stop); rc != 0) {
    TraceLine(request.trace, "failed to send on connect (" + std::to_string(rc) + ")\r\n");
    if (rc == kHttpStopped) return HttpOutcome::kStopped;
    Note(request, "Failed to send the request: " + HttpErrorText(rc));
    return HttpOutcome::kSendFailed;
  }

  if ((request.mode & kHttpInterpreted) && !(request.mode & kHttpFormatted) && !request.rawBytes) {
    ClearOutput(request.output);
  }
  std::vector<char> buffer(std::max<std::size_t>(request.chunk, 1));
  while (true) {
    int error = 0;
    std::string detail;
    long n = connection.Receive(buffer.data(), buffer.size(), t + kExtraMs, request.stop, &error, &detail);
    if (n == 0) break;
    if (n < 0) {
      TraceLine(request.trace, "failed to receive after command (" + std::to_string(error) + ")\r\n");
      if (error == kHttpStopped) {
        outcome = HttpOutcome::kStopped;
      } else {
        Note(request, "Failed to receive: " + HttpErrorText(error) + (detail.empty() ? "" : " (" + detail + ")"));
        outcome = HttpOutcome::kReceiveFailed;
      }
      break;
    }
    ShowHttpData(request, std::string_view(buffer.data(), static_cast<std::size_t>(n)));
    if (request.view.Header().TooLong()) {
      Note(request, "The response header is longer than " + std::to_string(kMaxHeaderBytes) +
                        " bytes: the fetch stops.");
      outcome = HttpOutcome::kHeaderTooLong;
      break;
    }
  }
  if (!request.rawBytes) {
    std::string tail = request.view.Finish();
    if (!tail.empty()) AppendOutput(request.output, tail);
  }
  code = outcome == HttpOutcome::kComplete ? 0 : 1;
  connection.Close();
  TraceLine(request.trace, "<<< COHS EXIT=" + std::to_string(code) + "\r\n");
  return outcome;
}

HttpOutcome RunHttpFetch(HttpRequest& request) {
  request.view = HtmlView(request.mode);
  if (request.page) request.page->Send(WM_TOOL_NOTIFY0, 0, 0);
  HttpOutcome outcome = HttpOutcome::kStopped;
  if (request.stop == nullptr || request.stop->load() == Running) {
    uint32_t address = 0;
    int error = 0;
    const std::optional<bool> found = ResolveNameUnlessStopped(request.url.host, address, error, request.stop);
    if (!found) {
      outcome = HttpOutcome::kStopped;
    } else if (*found) {
      request.target = {};
      request.target.sin_family = AF_INET;
      request.target.sin_port = htons(request.url.port);
      request.target.sin_addr.s_addr = address;
      outcome = HttpGet(request);
    } else {
      AppendOutput(request.notes, "Name not resolved\r\n");
      outcome = HttpOutcome::kNotResolved;
    }
    AppendOutput(request.notes, "\r\n");
  }
  if (request.status) request.status->SetText(EndStatus(request, outcome));
  if (request.stop) request.stop->store(Idle);
  if (request.page) request.page->Send(WM_TOOL_NOTIFY0, 0, -1);
  return outcome;
}

bool StartHttpFetch(HttpRequest request, std::thread* keep) {
  try {
    std::thread worker([request = std::move(request)]() mutable { RunHttpFetch(request); });
    if (keep) {
      *keep = std::move(worker);
    } else {
      worker.detach();
    }
    return true;
  } catch (const std::system_error&) {
    if (request.stop) request.stop->store(Idle);
    return false;
  }
}

}  // namespace tralbex
