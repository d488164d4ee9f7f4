// WinNet: what the SMB network neighbourhood offers (the provider, workgroups, servers with their
// addresses, shares) walked depth first, and one server's platform information. Free of Qt: the page,
// the CLI and the tests drive it through the sinks.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "net/settings.h"
#include "net/sinks.h"

namespace tralbex::winnet {

// Kind bits of a walk, chosen by the category.
enum KindBits : unsigned { kNetworks = 1, kDomains = 2, kServers = 4, kShares = 8, kAll = 15 };

// The combo's category texts, in the order the walk compares them.
inline constexpr unsigned kCategoryTextIds[] = {474, 475, 476, 477, 473};  // networks .. shares, all
inline constexpr unsigned kCompletedText = 478;

// The bits of a category text (any case), 0 when the text is not a category (it names a server).
unsigned CategoryBits(std::string_view text);

enum class DisplayType { Generic, Domain, Server, Share };

// One entry of a container, as the enumeration reports it.
struct NetResource {
  std::string remoteName;   // "\\SERVER", "\\SERVER\share", the workgroup; empty for a provider
  std::string provider;     // the provider's name
  DisplayType type = DisplayType::Generic;
  bool container = false;   // can be walked
  std::string url;          // how the browser opens it ("smb://", "smb://WORKGROUP", "smb://SERVER")
};

// What a walk reads from. The SMB implementation is SmbBrowser; tests use their own.
class NetworkBrowser {
 public:
  virtual ~NetworkBrowser() = default;
  // The entries of `container` (null: the top of the network). False when it cannot be opened or read;
  // then `error` says why ("access denied").
  virtual bool List(const NetResource* container, std::vector<NetResource>& entries, std::string& error) = 0;
  // The first IPv4 address of a server name in dotted form, empty when it does not resolve.
  virtual std::string ResolveServer(std::string_view name) = 0;
};

struct WalkResult {
  bool ok = true;           // every container could be read
  bool stopped = false;     // a stop request ended the walk
  unsigned failures = 0;    // containers that could not be read
};

// One line of a walk as data, for callers that keep the entries (the CLI's JSON): kind "network",
// "domain", "server" or "share" with the name as shown and a server's address; kind "error" for a
// container that could not be read, with its name and the reason in `error`.
struct WalkEntry {
  const char* kind = "";
  std::string name;
  std::string address;
  std::string error;
};
using WalkSink = std::function<void(const WalkEntry&)>;

// Walks `container` (null: the top) depth first and writes the lines the kind bits ask for. A container
// that cannot be read gets one line naming it and the reason; the walk goes on with the others. A stop
// request ends the walk before the next entry at every level.
WalkResult EnumerateNetwork(OutputWindow* out, NetworkBrowser& browser, const NetResource* container,
                            unsigned bits, const RunState& state, const WalkSink& sink = {});

// --- Server information -------------------------------------------------------------------------------

// A server's platform information, as level 101 of the server query returns it.
struct ServerInfo {
  std::string name;
  unsigned versionMajor = 0;
  unsigned versionMinor = 0;
  uint32_t type = 0;
  std::string comment;
};

// The server query, loaded at run time. Status 0 is success; other values are the platform's error
// numbers (2351 invalid computer name ...).
enum class QueryLoad { Loaded, LibraryMissing, RoutineMissing };
struct ServerQuery {
  QueryLoad load = QueryLoad::Loaded;
  // Null when not loaded.
  std::function<unsigned(const std::string& server, ServerInfo& info)> get;
};

inline constexpr unsigned kErrorInvalidComputer = 2351;
// Our own status for a query that a stop request abandoned; nothing is written for it.
inline constexpr unsigned kErrorStopped = 0xFFFFFFFFu;

// True when `name` can name a server: not empty, at most 255 bytes, no blanks, slashes or other
// characters that neither NetBIOS nor DNS names carry.
bool ValidServerName(std::string_view name);

// Writes the server's lines (or the failure line) to `out`. False on failure.
// `shown` (may be null) receives the information that was written.
bool ShowServerInfo(OutputWindow* out, const std::string& name, const ServerQuery& query, ServerInfo* shown = nullptr);

// --- Credentials --------------------------------------------------------------------------------------

struct Credentials {
  std::string user;      // empty: anonymous (guest)
  std::string workgroup;
  std::string password;
};

// Asked for a password when a server refuses the anonymous login and a user name is set. Returns false
// when the user gives none (cancelled). Called on the walking thread.
using PasswordProvider = std::function<bool(const std::string& user, const std::string& server, std::string& password)>;

// The tool's settings, section "WinNet".
struct WinNetSettings {
  std::string user;          // "User"
  int timeoutMs = 5000;      // "Timeout": one SMB or name-service exchange
  static constexpr int kMinTimeoutMs = 500;
  static constexpr int kMaxTimeoutMs = 60000;
  void Load(SettingsStore& store);
  void Save(SettingsStore& store) const;
  void Clamp();
};

// --- The SMB implementations ---------------------------------------------------------------------------

class SmbSession;

// Browses with Samba's client library, loaded at run time from the module beside the program (null when
// it cannot be loaded). The workgroup and server lists need NetBIOS browsing over SMB1, so they are read
// through a context of its own limited to it; share lists and everything else go over SMB2/3. Nothing of
// the user's smb.conf is changed. The lists run in helper processes and are read ahead of the walk (the
// servers of the workgroup whose master browser answers first, the shares of each server as soon as
// its workgroup's list is in); the walk still writes its lines in order. One object per walking thread.
std::unique_ptr<NetworkBrowser> MakeSmbBrowser(const Credentials& credentials, PasswordProvider askPassword,
                                               int timeoutMs, const RunState* state);

// The same over a given session, a given resolver of server names and a given finder of the workgroups
// whose master browsers answer (tests; null: none is read ahead).
std::unique_ptr<NetworkBrowser> MakeBrowserOver(std::unique_ptr<SmbSession> session, const Credentials& credentials,
                                                PasswordProvider askPassword, int timeoutMs, const RunState* state,
                                                std::function<std::string(std::string_view)> resolve,
                                                std::function<std::vector<std::string>()> findWorkgroups = nullptr);

// The server query of Samba's network API library, loaded at run time. The query waits for the server
// until it answers or `state` asks for a stop.
ServerQuery LoadServerQuery(const Credentials& credentials, const RunState* state);

}  // namespace tralbex::winnet
