// tralbex-cli winnet [CATEGORY|SERVER]: the WinNet page's walk of the SMB network, or one server's
// platform information.
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <string>

#include "cli/json_out.h"
#include "cli/registry.h"
#include "cli/run.h"
#include "net/text_ids.h"
#include "net/output.h"
#include "net/text_file.h"
#include "net/texts.h"
#include "winnet/winnet.h"

namespace tralbex::cli {

namespace {

// The texts of the server type bits: Workstation, Server, SQL Server, Domain Controller, Backup.
constexpr unsigned kServerTypeTextFirst = text_id::kWinNetWorkstation;

// Reads a password from the terminal without echo. False without a terminal, and when a stop request
// (Ctrl-C) comes while it waits for the line.
bool AskOnTerminal(const std::string& user, const std::string& server, std::string& password, const RunState& state) {
  int tty = ::open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY);
  if (tty < 0) return false;
  std::string prompt = FormatText(text_id::kWinNetPasswordFor, {Arg(user), Arg(server)}) + ": ";
  (void)!::write(tty, prompt.data(), prompt.size());
  termios saved{};
  bool restore = ::tcgetattr(tty, &saved) == 0;
  if (restore) {
    termios quiet = saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    ::tcsetattr(tty, TCSAFLUSH, &quiet);
  }
  password.clear();
  char c;
  bool ok = false;
  // SIGINT is blocked while the run lasts, so Ctrl-C does not break the read: it is waited for in
  // slices that look at the stop request.
  while (state.load() != StopRequested) {
    pollfd p{tty, POLLIN, 0};
    const int ready = ::poll(&p, 1, 100);
    if (ready == 0 || (ready < 0 && errno == EINTR)) continue;
    if (ready < 0 || ::read(tty, &c, 1) != 1) break;
    if (c == '\n' || c == '\r') {
      ok = true;
      break;
    }
    password.push_back(c);
  }
  if (restore) ::tcsetattr(tty, TCSAFLUSH, &saved);
  (void)!::write(tty, "\n", 1);
  ::close(tty);
  return ok;
}

}  // namespace

void RegisterWinNetCommand(Registry& registry) {
  Command& command = registry.Add("winnet", "List the SMB network's workgroups, servers and shares, or show a server");
  struct Options {
    std::string what;
    std::string user;
    bool userGiven = false;
    std::string passwordFile;
  };
  auto options = std::make_shared<Options>();
  command.Positional("what", options->what,
                     "all, networks, domains, servers or shares (default all), or a server's name");
  command.Option("--user", options->user, "log in as this user when a server refuses guests (default: the "
                                          "WinNet User setting)").Given(&options->userGiven);
  command.Option("--password-file", options->passwordFile,
                 "read the user's password from the first line of this file instead of the terminal");
  command.json = true;
  command.run = [options](Context& context) {
    winnet::WinNetSettings settings;
    if (context.settings) settings.Load(*context.settings);
    winnet::Credentials credentials;
    credentials.user = options->userGiven ? options->user : settings.user;
    RunState state{Running};
    winnet::PasswordProvider ask;
    if (!options->passwordFile.empty()) {
      std::string text;
      if (!ReadTextFile(options->passwordFile, text)) {
        std::fprintf(stderr, "winnet: cannot read the password file %s\n", options->passwordFile.c_str());
        return static_cast<int>(kExitUsage);
      }
      credentials.password = text.substr(0, text.find_first_of("\r\n"));
    } else if (!credentials.user.empty()) {
      ask = [&state](const std::string& user, const std::string& server, std::string& password) {
        return AskOnTerminal(user, server, password, state);
      };
    }

    StringOutput output([&context](std::string_view piece) { context.print(piece); });
    std::string what = options->what.empty() ? LoadText(473) : options->what;
    unsigned bits = winnet::CategoryBits(what);
    JsonReport report("winnet");
    report.inputs["what"] = JsonText(what);
    report.inputs["category"] = bits ? Json(JsonText(what)) : Json(nullptr);
    report.inputs["server"] = bits ? Json(nullptr) : Json(JsonText(what));
    report.inputs["user"] = JsonText(credentials.user);
    report.inputs["timeout_ms"] = settings.timeoutMs;
    std::string message;
    // Ctrl-C is the Stop button: the helper processes of the walk's lists notice the stop request and
    // are ended at once, and the run ends 130.
    const int status = RunCommand(state, [&]() -> int {
      if (bits) {
        auto browser = winnet::MakeSmbBrowser(credentials, ask, settings.timeoutMs, &state);
        if (!browser) {
          AppendOutput(&output, LoadText(text_id::kLoadLibraryFailed) + "\r\n");
          message = LoadText(text_id::kLoadLibraryFailed);
          return kExitFailed;
        }
        Json errors = Json::array();
        winnet::WalkSink sink;
        if (context.json) {
          // Entries are rows; containers that could not be read go to the summary.
          sink = [&report, &errors](const winnet::WalkEntry& e) {
            if (std::string_view(e.kind) == "error") {
              errors.push_back({{"container", JsonText(e.name)}, {"error", JsonText(e.error)}});
              return;
            }
            report.rows.push_back({{"kind", e.kind},
                                   {"name", JsonText(e.name)},
                                   {"address", e.address.empty() ? Json(nullptr) : Json(JsonText(e.address))},
                                   {"comment", nullptr}});
          };
        }
        winnet::WalkResult result = winnet::EnumerateNetwork(&output, *browser, nullptr, bits, state, sink);
        report.summary["entries"] = report.rows.size();
        report.summary["failures"] = result.failures;
        report.summary["errors"] = std::move(errors);
        if (!result.ok) message = std::to_string(result.failures) + " container(s) could not be read";
        return result.stopped ? kExitInterrupted : result.ok ? kExitOk : kExitFailed;
      }
      winnet::ServerInfo info;
      bool ok = winnet::ShowServerInfo(&output, what, winnet::LoadServerQuery(credentials, &state), &info);
      int runStatus = kExitInterrupted;
      if (state.load() != StopRequested) {
        if (!ok) message = JsonLines(output.Text(), true);
        AppendOutput(&output, LoadText(winnet::kCompletedText) + "\r\n");
        runStatus = ok ? kExitOk : kExitFailed;
      }
      if (ok) {
        // The server's platform information: one row, as the walk's server rows, and its details.
        report.rows.push_back({{"kind", "server"}, {"name", JsonText(info.name)}, {"address", nullptr},
                               {"comment", JsonText(info.comment)}});
        Json types = Json::array();
        for (unsigned bit = 0; bit < 5; ++bit)
          if (info.type & (1u << bit)) types.push_back(JsonLines(LoadText(kServerTypeTextFirst + bit), true));
        report.summary["version"] = std::to_string(info.versionMajor) + "." + std::to_string(info.versionMinor);
        report.summary["type_bits"] = info.type;
        report.summary["types"] = std::move(types);
      }
      return runStatus;
    });
    if (context.json) return report.Finish(status, status == kExitOk ? "" : message);
    return status;
  };
}

}  // namespace tralbex::cli
