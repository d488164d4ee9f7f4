// tralbex-cli winnet [CATEGORY|SERVER]: the WinNet page's walk of the SMB network, or one server's
// platform information.
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <memory>
#include <string>

#include "cli/registry.h"
#include "net/output.h"
#include "net/text_file.h"
#include "net/texts.h"
#include "winnet/winnet.h"

namespace tralbex::cli {

namespace {

RunState* gWinNetState = nullptr;

// Ctrl-C stands in for the Stop button.
void CatchWinNetInterrupt(RunState& state) {
  gWinNetState = &state;
  struct sigaction action {};
  action.sa_handler = [](int) {
    if (gWinNetState) gWinNetState->store(StopRequested);
  };
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGINT, &action, nullptr);
}

// Reads a password from the terminal without echo. False without a terminal.
bool AskOnTerminal(const std::string& user, const std::string& server, std::string& password) {
  int tty = ::open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY);
  if (tty < 0) return false;
  std::string prompt = FormatText(5904, {Arg(user), Arg(server)}) + ": ";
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
  while (::read(tty, &c, 1) == 1) {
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
  command.run = [options](Context& context) {
    winnet::WinNetSettings settings;
    if (context.settings) settings.Load(*context.settings);
    winnet::Credentials credentials;
    credentials.user = options->userGiven ? options->user : settings.user;
    winnet::PasswordProvider ask;
    if (!options->passwordFile.empty()) {
      std::string text;
      if (!ReadTextFile(options->passwordFile, text)) {
        std::fprintf(stderr, "winnet: cannot read the password file %s\n", options->passwordFile.c_str());
        return static_cast<int>(kExitUsage);
      }
      credentials.password = text.substr(0, text.find_first_of("\r\n"));
    } else if (!credentials.user.empty()) {
      ask = AskOnTerminal;
    }

    RunState state{Running};
    CatchWinNetInterrupt(state);
    StringOutput output([&context](std::string_view piece) { context.print(piece); });
    std::string what = options->what.empty() ? LoadText(473) : options->what;
    unsigned bits = winnet::CategoryBits(what);
    int status;
    if (bits) {
      auto browser = winnet::MakeSmbBrowser(credentials, ask, settings.timeoutMs, &state);
      if (!browser) {
        AppendOutput(&output, LoadText(11311) + "\r\n");
        status = kExitFailed;
      } else {
        winnet::WalkResult result = winnet::EnumerateNetwork(&output, *browser, nullptr, bits, state);
        status = result.stopped ? 130 : result.ok ? kExitOk : kExitFailed;
      }
    } else {
      bool ok = winnet::ShowServerInfo(&output, what, winnet::LoadServerQuery(credentials, &state));
      if (state.load() == StopRequested) {
        status = 130;
      } else {
        AppendOutput(&output, LoadText(winnet::kCompletedText) + "\r\n");
        status = ok ? kExitOk : kExitFailed;
      }
    }
    gWinNetState = nullptr;
    return status;
  };
}

}  // namespace tralbex::cli
