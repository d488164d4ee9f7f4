// tralbex-cli http URL: the HTML page's fetch from a shell. The response goes to standard output as the
// chosen view shows it; with --raw the bytes go out exactly as received and our own lines (TLS, failures)
// go to standard error.
#include <csignal>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "cli/registry.h"
#include "http/http_fetch.h"
#include "net/output.h"

namespace tralbex::cli {

namespace {

RunState* gHttpInterruptTarget = nullptr;

void OnHttpInterrupt(int) {
  if (gHttpInterruptTarget) gHttpInterruptTarget->store(StopRequested);
}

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

struct HttpOptions {
  std::string url;
  bool raw = false, formatted = false, interpreted = false, head = false, insecure = false;
  std::optional<int> timeout;
  std::string caFile;
};

int RunHttp(Context& context, const HttpOptions& options) {
  if (int views = options.raw + options.formatted + options.interpreted; views > 1) {
    std::fprintf(stderr, "http: choose one of --raw, --formatted and --interpreted\n");
    return kExitUsage;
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
  if (!url.ok) {
    std::fprintf(stderr, "http: %s\n", url.error.c_str());
    return kExitUsage;
  }
  if (url.hadUserInfo) std::fprintf(stderr, "http: the user name and password in the URL are not used\n");

  const bool raw = (mode & (kHttpFormatted | kHttpInterpreted)) == 0;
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
  if (raw) {
    static char buffer[1 << 16];
    std::setvbuf(stdout, buffer, _IOFBF, sizeof buffer);
    request.chunk = kHttpStreamChunk;
    request.rawBytes = [](std::string_view bytes) { std::fwrite(bytes.data(), 1, bytes.size(), stdout); };
  }

  gHttpInterruptTarget = &state;
  auto previous = std::signal(SIGINT, OnHttpInterrupt);
  HttpOutcome outcome = HttpOutcome::kStopped;
  int statusCode = 0;
  try {
    std::thread worker([&] {
      outcome = RunHttpFetch(request);
      statusCode = request.view.Header().StatusCode();
    });
    worker.join();
  } catch (const std::system_error&) {
    std::fprintf(stderr, "http: thread creation failed\n");
  }
  std::signal(SIGINT, previous);
  gHttpInterruptTarget = nullptr;
  std::fflush(stdout);
  if (outcome == HttpOutcome::kComplete && statusCode == 0) {
    toStderr("The server's answer is not an HTTP response.\n");
  }
  return outcome == HttpOutcome::kComplete && statusCode != 0 ? kExitOk : kExitFailed;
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
  command.run = [options](Context& context) { return RunHttp(context, *options); };
}

}  // namespace tralbex::cli
