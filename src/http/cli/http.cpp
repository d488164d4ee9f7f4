// tralbex-cli http URL: the HTML page's fetch from a shell. The response goes to standard output as the
// chosen view shows it; with --raw the bytes go out exactly as received and our own lines (TLS, failures)
// go to standard error.
#include <cctype>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "cli/json_out.h"
#include "cli/registry.h"
#include "cli/run.h"
#include "http/cli/response_json.h"
#include "http/http_fetch.h"
#include "net/output.h"

namespace tralbex::cli {

namespace {

// An output window that keeps nothing: every piece goes straight to `write`, so a body of any size
// streams through in bounded memory.
class StreamOutput final : public OutputWindow {
 public:
  explicit StreamOutput(std::function<void(std::string_view)> write) : write_(std::move(write)) {}
  void Insert(std::string_view piece, std::size_t) override { write_(piece); }
  void SetText(std::string_view) override {}
  std::string Text() const override { return {}; }
  std::size_t Length() const override { return 0; }
  bool Alive() const override { return true; }

 private:
  std::function<void(std::string_view)> write_;
};

// The document keeps at most this much of a body; `bytes` still counts all of it.
constexpr std::size_t kJsonBodyLimit = std::size_t{16} << 20;

// What a fetch received, for the document: the response's bytes up to the limit.
struct ReceivedResponse {
  std::string bytes;
  std::size_t total = 0;
  void Add(std::string_view piece) {
    total += piece.size();
    if (bytes.size() < kJsonBodyLimit) bytes.append(piece.substr(0, kJsonBodyLimit - bytes.size()));
  }
};

const char* ViewName(int mode) {
  return (mode & kHttpFormatted) ? "formatted" : (mode & kHttpInterpreted) ? "interpreted" : "raw";
}

struct HttpOptions {
  std::string url;
  bool raw = false, formatted = false, interpreted = false, head = false, insecure = false;
  std::optional<int> timeout;
  std::string caFile;
};

int RunHttp(Context& context, const HttpOptions& options) {
  if (int views = options.raw + options.formatted + options.interpreted; views > 1) {
    return UsageError("http", "choose one of --raw, --formatted and --interpreted");
  }
  HttpSettings settings;
  if (context.settings) settings = LoadHttpSettings(*context.settings);
  int mode = (settings.flag & kHttpFormatted) ? kHttpFormatted : (settings.flag & kHttpInterpreted) ? kHttpInterpreted : 0;
  if (options.raw) mode = 0;
  if (options.formatted) mode = kHttpFormatted;
  if (options.interpreted) mode = kHttpInterpreted;
  if (options.head) mode |= kHttpHeadOnly;
  int timeout = options.timeout ? *options.timeout : settings.timeout;
  if (ClampHttpTimeout(timeout)) std::fprintf(stderr, "http: time-out set to %d s\n", timeout);

  HttpUrl url = SplitUrl(options.url);
  if (!url.ok) return UsageError("http", url.error);
  if (url.hadUserInfo) std::fprintf(stderr, "http: the user name and password in the URL are not used\n");

  const bool raw = (mode & (kHttpFormatted | kHttpInterpreted)) == 0 && !context.json;
  auto toStderr = [&context](std::string_view text) {
    std::string out = TerminalText(text, context.crlf);
    std::fwrite(out.data(), 1, out.size(), stderr);
  };
  StreamOutput output([&context](std::string_view text) { context.print(text); });
  StreamOutput notes(raw ? std::function<void(std::string_view)>(toStderr)
                         : std::function<void(std::string_view)>([&context](std::string_view text) { context.print(text); }));

  RunState state{Running};
  HttpRequest request;
  request.url = url;
  request.output = &output;
  request.notes = &notes;
  request.stop = &state;
  request.mode = mode;
  request.timeout = timeout;
  request.tls.insecure = options.insecure || settings.insecure != 0;
  request.tls.caFile = options.caFile.empty() ? settings.caFile : options.caFile;
  request.showTls = true;
  // With --json the response is kept as it came, whatever the view; our own lines are kept apart.
  ReceivedResponse received;
  std::string notesText;
  StreamOutput jsonNotes([&notesText](std::string_view text) { notesText.append(text); });
  if (context.json) {
    request.notes = &jsonNotes;
    request.chunk = kHttpStreamChunk;
    request.rawBytes = [&received](std::string_view bytes) { received.Add(bytes); };
  }
  if (raw) {
    static char buffer[1 << 16];
    std::setvbuf(stdout, buffer, _IOFBF, sizeof buffer);
    request.chunk = kHttpStreamChunk;
    request.rawBytes = [](std::string_view bytes) { std::fwrite(bytes.data(), 1, bytes.size(), stdout); };
  }

  // Ctrl-C stops the fetch as the page's Stop button does.
  constexpr const char* kNotHttp = "The server's answer is not an HTTP response.";
  HttpOutcome outcome = HttpOutcome::kStopped;
  const int status = RunCommand(state, [&] {
    outcome = RunHttpFetch(request);
    const int statusCode = request.view.Header().StatusCode();
    std::fflush(stdout);
    if (outcome == HttpOutcome::kComplete && statusCode == 0 && !context.json) toStderr(std::string(kNotHttp) + "\n");
    return static_cast<int>(outcome == HttpOutcome::kComplete && statusCode != 0 ? kExitOk : kExitFailed);
  });
  if (!context.json) return status;

  JsonReport report("http");
  report.inputs["url"] = JsonText(url.given);  // never the password of a "user:password@" URL
  report.inputs["host"] = JsonText(url.host);
  report.inputs["port"] = url.port;
  report.inputs["https"] = url.https;
  report.inputs["method"] = (mode & kHttpHeadOnly) ? "HEAD" : "GET";
  report.inputs["view"] = ViewName(mode);
  report.inputs["timeout_s"] = timeout;
  report.inputs["insecure"] = request.tls.insecure;
  const int statusCode = request.view.Header().StatusCode();
  Json headers;
  std::string_view body;
  SplitHttpResponse(received.bytes, headers, body);
  report.summary["status_code"] = statusCode == 0 ? Json(nullptr) : Json(statusCode);
  report.summary["status_line"] = JsonText(request.view.Header().StatusLine());
  report.summary["headers"] = std::move(headers);
  report.summary["body"] = JsonText(body);
  report.summary["bytes"] = received.total;
  report.summary["body_truncated"] = received.total > received.bytes.size();
  report.summary["notes"] = JsonLines(notesText, true);
  std::string message;
  if (status != kExitOk) {
    message = outcome == HttpOutcome::kComplete ? std::string(kNotHttp)
              : outcome == HttpOutcome::kNotResolved ? std::string("Name not resolved")
              : outcome == HttpOutcome::kStopped     ? std::string("Stopped")
                                                     : request.lastNote;
  }
  return report.Finish(status, message);
}

}  // namespace

void RegisterHttpCommand(Registry& registry) {
  auto options = std::make_shared<HttpOptions>();
  Command& command = registry.Add("http", "Fetch a URL with HTTP/1.0 and show the response");
  command.Positional("URL", options->url, "http:// or https:// URL (a bare host means http://HOST/)").Required();
  command.Flag("--raw", options->raw, "Write the response exactly as received (TLS lines go to stderr)");
  command.Flag("--formatted", options->formatted, "Break the line before every opening tag");
  command.Flag("--interpreted", options->interpreted, "Show the page as text, without tags or the header");
  command.Flag("--head", options->head, "Send HEAD instead of GET (the header only)");
  command.Option("--timeout", options->timeout, "Seconds to wait for the server (1 .. 3600, default 20)");
  command.Flag("--insecure", options->insecure, "Go on when the server's certificate does not verify");
  command.Option("--ca-file", options->caFile, "PEM file of further trusted certificates");
  command.json = true;
  command.run = [options](Context& context) { return RunHttp(context, *options); };
}

}  // namespace tralbex::cli
