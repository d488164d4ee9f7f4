#include "winnet/winnet.h"

#include <algorithm>
#include <cctype>

#include "net/text_ids.h"
#include "net/output.h"
#include "net/texts.h"

namespace tralbex::winnet {

namespace {

constexpr unsigned kBitsOfCategory[] = {kNetworks, kDomains, kServers, kShares, kAll};
constexpr unsigned kTextTypeFirst = text_id::kWinNetWorkstation;  // Workstation, Server, SQL Server, Domain Controller, Backup

bool EqualNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

bool Stopping(const RunState& state) { return state.load() == StopRequested; }

// Appends a line, adding CR LF unless it holds a line feed already.
void Line(OutputWindow* out, std::string text) {
  if (text.find('\n') == std::string::npos) text += "\r\n";
  AppendOutput(out, text);
}

// The name a server entry carries without its two leading backslashes.
std::string_view HostPart(std::string_view remote) {
  while (!remote.empty() && remote.front() == '\\') remote.remove_prefix(1);
  return remote;
}

// Walks one container; false when it could not be read.
void Walk(OutputWindow* out, NetworkBrowser& browser, const NetResource* container, unsigned bits,
          const RunState& state, WalkResult& result, const WalkSink& sink) {
  auto tell = [&sink](const char* kind, std::string name, std::string address = {}, std::string error = {}) {
    if (sink) sink(WalkEntry{kind, std::move(name), std::move(address), std::move(error)});
  };
  std::vector<NetResource> entries;
  std::string error;
  if (!browser.List(container, entries, error)) {
    // A list cut short by a stop request is no failure of the container.
    if (Stopping(state)) {
      result.stopped = true;
      return;
    }
    result.ok = false;
    ++result.failures;
    // The provider by its name, everything else by the URL the user could try elsewhere.
    std::string where = !container ? LoadText(text_id::kSmbProvider)
                        : container->remoteName.empty() ? container->provider
                                                        : container->url;
    AppendOutput(out, FormatText(text_id::kContainerFailed, {Arg(where), Arg(error)}));
    tell("error", where, {}, error);
    return;
  }
  for (const NetResource& entry : entries) {
    if (Stopping(state)) {
      result.stopped = true;
      return;
    }
    if (!entry.remoteName.empty()) {
      if ((bits & kDomains) && entry.type == DisplayType::Domain) {
        Line(out, entry.remoteName);
        tell("domain", entry.remoteName);
      } else if ((bits & kServers) && entry.type == DisplayType::Server) {
        std::string address = browser.ResolveServer(HostPart(entry.remoteName));
        Line(out, address.empty() ? entry.remoteName : entry.remoteName + " = " + address);
        tell("server", entry.remoteName, address);
      } else if ((bits & kShares) && entry.type == DisplayType::Share) {
        Line(out, entry.remoteName);
        tell("share", entry.remoteName);
      }
    } else if (bits & kNetworks) {
      Line(out, entry.provider);
      tell("network", entry.provider);
    }
    if (entry.container) {
      Walk(out, browser, &entry, bits, state, result, sink);
      if (result.stopped) return;
    }
  }
}

}  // namespace

unsigned CategoryBits(std::string_view text) {
  for (std::size_t i = 0; i < std::size(kCategoryTextIds); ++i)
    if (EqualNoCase(text, LoadText(kCategoryTextIds[i]))) return kBitsOfCategory[i];
  return 0;
}

WalkResult EnumerateNetwork(OutputWindow* out, NetworkBrowser& browser, const NetResource* container,
                            unsigned bits, const RunState& state, const WalkSink& sink) {
  WalkResult result;
  Walk(out, browser, container, bits, state, result, sink);
  return result;
}

bool ValidServerName(std::string_view name) {
  if (name.empty() || name.size() > 255) return false;
  for (unsigned char c : name) {
    if (c <= ' ' || c == 0x7f) return false;
    if (std::string_view("\\/:*?\"<>|,;=+[]").find(static_cast<char>(c)) != std::string_view::npos) return false;
  }
  return true;
}

bool ShowServerInfo(OutputWindow* out, const std::string& name, const ServerQuery& query, ServerInfo* shown) {
  if (query.load == QueryLoad::LibraryMissing || (query.load == QueryLoad::Loaded && !query.get)) {
    Line(out, LoadText(text_id::kLoadLibraryFailed));
    return false;
  }
  if (query.load == QueryLoad::RoutineMissing) {
    Line(out, LoadText(text_id::kRoutineMissing));
    return false;
  }
  ServerInfo info;
  unsigned status = ValidServerName(name) ? query.get(name, info) : kErrorInvalidComputer;
  if (status == kErrorStopped) return false;
  if (status == kErrorInvalidComputer) {
    Line(out, LoadText(text_id::kInvalidServerName) + " \"" + name + "\"");
    return false;
  }
  if (status != 0) {
    Line(out, LoadText(text_id::kFailedToGetInfo) + " " + std::to_string(status));
    return false;
  }
  if (info.name.empty()) {
    Line(out, LoadText(text_id::kFailedToGetInfo));
    return false;
  }
  Line(out, info.name);
  Line(out, LoadText(text_id::kWinNetVersion) + " " + std::to_string(info.versionMajor) + "." + std::to_string(info.versionMinor));
  for (unsigned bit = 0; bit < 5; ++bit)
    if (info.type & (1u << bit)) Line(out, LoadText(kTextTypeFirst + bit));
  if (!info.comment.empty()) Line(out, info.comment);
  if (shown) *shown = info;
  return true;
}

void WinNetSettings::Load(SettingsStore& store) {
  user = store.ReadTextSetting("WinNet", "User", user);
  timeoutMs = store.ReadIntSetting("WinNet", "Timeout", timeoutMs);
  Clamp();
}

void WinNetSettings::Save(SettingsStore& store) const {
  store.WriteTextSetting("WinNet", "User", user);
  store.WriteIntSetting("WinNet", "Timeout", timeoutMs);
}

void WinNetSettings::Clamp() { timeoutMs = std::clamp(timeoutMs, kMinTimeoutMs, kMaxTimeoutMs); }

}  // namespace tralbex::winnet
