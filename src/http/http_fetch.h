// The HTML tool's fetch: one HTTP/1.0 GET or HEAD of one URL on a worker thread, the response shown
// chunk by chunk as the mode bits ask (html_view.h). Shared by the page and `tralbex-cli http`.
#pragma once

#include <netinet/in.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <thread>

#include "http/connection.h"
#include "http/html_view.h"
#include "http/url.h"
#include "net/settings.h"
#include "net/sinks.h"

namespace tralbex {

// The page's settings, section "HTML", with their defaults.
inline constexpr const char* kHtmlSection = "HTML";
inline constexpr int kHtmlMinTimeout = 1;     // seconds
inline constexpr int kHtmlMaxTimeout = 3600;
struct HttpSettings {
  int flag = kHttpInterpreted;  // "Flag": mode bits
  int timeout = 20;             // "Timeout", seconds
  std::string caFile;           // "CAFile": further trusted certificates (PEM)
  int insecure = 0;             // "Insecure": ignore certificate errors
};
HttpSettings LoadHttpSettings(const SettingsStore& store);
void SaveHttpSettings(SettingsStore& store, const HttpSettings& settings);
// The time-out lies in kHtmlMinTimeout..kHtmlMaxTimeout. True when it had to be changed.
bool ClampHttpTimeout(int& timeout);

// Bytes read per receive for the page; the CLI streams with bigger reads.
inline constexpr std::size_t kHttpChunk = 1020;
inline constexpr std::size_t kHttpStreamChunk = 65536;

// The request handed to the fetch thread (which works on its own copy).
struct HttpRequest {
  HttpUrl url;                      // from SplitUrl, ok
  OutputWindow* output = nullptr;   // the received data, shown as the mode bits ask
  OutputWindow* notes = nullptr;    // our own lines: TLS lines, failures, the closing blank line
  PageWindow* page = nullptr;       // WM_TOOL_NOTIFY0 (0, 0) at the start, (0, -1) at the end
  RunState* stop = nullptr;         // the page's run state; anything but Running means stop
  int mode = 0;                     // kHttpFormatted | kHttpInterpreted | kHttpHeadOnly
  int timeout = 20;                 // seconds
  TlsOptions tls;
  bool showTls = true;              // write the TLS lines to `notes`
  std::size_t chunk = kHttpChunk;
  // When set, every received byte goes here exactly as it came (the CLI's --raw) instead of `output`.
  std::function<void(std::string_view)> rawBytes;
  TraceSink* trace = nullptr;
  StatusWindow* status = nullptr;   // at the end: the response's status line, or why there is none
  std::string lastNote;             // the last failure line written to `notes`
  sockaddr_in target{};             // filled by the thread
  HtmlView view{0};                 // the parse state; a fresh one per fetch
};

// What a fetch came to.
enum class HttpOutcome {
  kComplete,       // the server sent a response and closed the connection
  kNotResolved,    // "Name not resolved"
  kConnectFailed,
  kTlsFailed,      // handshake or certificate verification
  kSendFailed,
  kReceiveFailed,  // an error or time-out before the server closed
  kHeaderTooLong,
  kStopped,
};

// The request text: "GET PATH HTTP/1.0" (HEAD with kHttpHeadOnly), Host, Accept and User-Agent, a blank line.
std::string BuildHttpRequest(const HttpUrl& url, int mode);

// Shows one received chunk as request.mode asks, through request.view, on request.output.
void ShowHttpData(HttpRequest& request, std::string_view text);

// Connects to request.target (already resolved), speaks TLS for https, sends the request and shows the
// response until the peer closes, a failure, the time-out or a stop request. Failures get one line in
// request.notes.
HttpOutcome HttpGet(HttpRequest& request);

// The thread's body: start notification, resolve, HttpGet, "\r\n" on notes, the status text, RunState
// Idle, end notification. Returns the outcome.
HttpOutcome RunHttpFetch(HttpRequest& request);

// Starts RunHttpFetch on a thread. `keep` receives the thread to join (otherwise it is detached).
// False when no thread could be made; the run state is then back to Idle.
bool StartHttpFetch(HttpRequest request, std::thread* keep = nullptr);

// The line that names a failure of SplitUrl on the page and in the CLI.
std::string UrlErrorLine(const HttpUrl& url);

}  // namespace tralbex
