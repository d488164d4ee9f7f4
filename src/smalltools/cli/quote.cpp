// tralbex-cli quote SERVER: the Quote page's run, printed.
#include <cstdio>

#include <memory>

#include "cli/json_out.h"
#include "cli/registry.h"
#include "cli/run.h"
#include "net/output.h"
#include "net/texts.h"
#include "smalltools/quote.h"

namespace tralbex::cli {

namespace {

const char* EndName(QuoteEnd end) {
  switch (end) {
    case QuoteEnd::kComplete: return "complete";
    case QuoteEnd::kSilent: return "silent";
    case QuoteEnd::kStopped: return "stopped";
    case QuoteEnd::kFailed: break;
  }
  return "failed";
}

}  // namespace

void RegisterQuoteCommand(Registry& registry) {
  Command& command = registry.Add("quote", "Show the quotation a Quote of the Day server (TCP 17) sends");
  auto server = std::make_shared<std::string>();
  command.Positional("server", *server, "Quote server (name or address)").Required();
  command.json = true;
  command.run = [server](Context& context) {
    std::string host = CleanHostName(*server);
    if (host.empty()) {
      std::fprintf(stderr, "quote: no server given\n");
      return static_cast<int>(kExitUsage);
    }
    StringOutput output([&context](std::string_view piece) { context.print(piece); });
    RunState runState{Running};
    QuoteRequest request;
    request.server = host;
    request.output = &output;
    request.runState = &runState;
    std::string quote;
    if (context.json) request.received = [&quote](std::string_view bytes) { quote.append(bytes); };
    // Ctrl-C is the Stop button: the run ends at once with its closing line.
    QuoteEnd end = QuoteEnd::kFailed;
    const int status = RunCommand(runState, [&] {
      end = QuoteWorker(request);
      return static_cast<int>(end == QuoteEnd::kComplete ? kExitOk : kExitFailed);
    });
    if (!context.json) return status;
    JsonReport report("quote");
    report.inputs["server"] = JsonText(host);
    report.inputs["port"] = request.port;
    report.summary["end"] = EndName(end);
    report.summary["bytes"] = quote.size();
    report.summary["quote"] = JsonText(quote);
    std::string message;
    if (status != kExitOk) {
      // Without a quote the output holds the failure line, if any; else the end says what happened.
      message = quote.empty() ? JsonLines(output.Text(), true) : std::string();
      if (message.empty()) message = end == QuoteEnd::kSilent ? "the server sent nothing more and did not close" : EndName(end);
    }
    return report.Finish(status, message);
  };
}

}  // namespace tralbex::cli
