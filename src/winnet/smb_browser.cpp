// The SMB side of WinNet: the lists through the module that holds Samba's client library, the server
// query through Samba's network API library; both are loaded at run time.
#include <dlfcn.h>
#include <netdb.h>
#include <arpa/inet.h>

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <set>
#include <mutex>
#include <thread>

#include "net/texts.h"
#include "winnet/netbios_name.h"
#include "winnet/smb_session.h"
#include "winnet/winnet.h"

namespace tralbex::winnet {

namespace {

constexpr unsigned kTextProvider = 5900;
constexpr unsigned kTextNoBrowseService = 5902;
constexpr int kNameQueryMs = 700;

// The reason of a failed list in a few plain words.
std::string ReasonOf(int error) {
  switch (error) {
    case EACCES:
    case EPERM: return "access denied";
    case ENOENT: return "not found";
    case ETIMEDOUT: return "no answer (timed out)";
    case ECONNREFUSED: return "connection refused";
    case EHOSTUNREACH:
    case ENETUNREACH: return "host unreachable";
    case EINVAL: return "the server refused the request";
    default: {
      std::string text = std::strerror(error);
      if (!text.empty()) text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
      return text;
    }
  }
}

class SmbBrowser final : public NetworkBrowser {
 public:
  SmbBrowser(std::unique_ptr<SmbSession> session, std::string user, PasswordProvider ask, int timeoutMs,
             const RunState* state, std::function<std::string(std::string_view)> resolve)
      : session_(std::move(session)), user_(std::move(user)), ask_(std::move(ask)), timeoutMs_(timeoutMs), state_(state),
        resolve_(std::move(resolve)) {}

  bool List(const NetResource* container, std::vector<NetResource>& entries, std::string& error) override {
    entries.clear();
    if (!container) {
      NetResource provider;
      provider.provider = LoadText(kTextProvider);
      provider.container = true;
      provider.url = "smb://";
      entries.push_back(provider);
      return true;
    }
    std::vector<SmbEntry> found;
    int failure = container->type == DisplayType::Server ? ReadServer(*container, found)
                                                         : session_->List(container->url, true, found);
    bool top = container->remoteName.empty();
    if (failure != 0 || (top && found.empty())) {
      error = top ? TrimEnd(LoadText(kTextNoBrowseService)) : ReasonOf(failure);
      return false;
    }
    std::string server = container->url.substr(std::strlen("smb://"));
    for (const SmbEntry& e : found) {
      NetResource r;
      r.provider = LoadText(kTextProvider);
      switch (e.type) {
        case kSmbWorkgroup:
          r.type = DisplayType::Domain;
          r.remoteName = e.name;
          r.container = true;
          r.url = "smb://" + e.name;
          break;
        case kSmbServer:
          r.type = DisplayType::Server;
          r.remoteName = "\\\\" + e.name;
          r.container = true;
          r.url = "smb://" + e.name;
          break;
        case kSmbFileShare:
        case kSmbPrinterShare:
          // Names ending in "$" are hidden from browsing, as the servers' own clients hide them.
          if (e.name.empty() || e.name.back() == '$') continue;
          r.type = DisplayType::Share;
          r.remoteName = "\\\\" + server + "\\" + e.name;
          r.url = container->url + "/" + e.name;
          break;
        default:
          continue;  // IPC and communication shares
      }
      entries.push_back(std::move(r));
    }
    return true;
  }

  std::string ResolveServer(std::string_view name) override { return Address(name); }

 private:
  static std::string TrimEnd(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
  }

  // A server's shares over SMB2/3, or through the browse context when it speaks only SMB1. The server
  // is reached at the address its name resolves to: "smb://NAME" alone would first be tried as a
  // workgroup name, which costs broadcast rounds. A refused anonymous login asks for the user's
  // password once per server and tries again.
  int ReadServer(const NetResource& container, std::vector<SmbEntry>& found) {
    const std::string name = container.url.substr(std::strlen("smb://"));
    std::string target = Address(name);
    if (target.empty()) target = name;
    const std::string url = "smb://" + target;
    int failure = session_->List(url, false, found);
    if (failure == 0) return 0;
    if (failure == EACCES || failure == EPERM) {
      std::string password;
      if (user_.empty() || !ask_ || asked_.count(name)) return failure;
      asked_.insert(name);
      if (!ask_(user_, name, password)) return failure;
      session_->SetPassword(target, password);
      return session_->List(url, false, found);
    }
    if (session_->List(url, true, found) == 0) return 0;
    return failure;
  }

  // Resolved once per walk: the server's line and its share list both need it.
  std::string Address(std::string_view name) {
    auto known = addresses_.find(std::string(name));
    if (known != addresses_.end()) return known->second;
    std::string address = Resolve(name);
    addresses_.emplace(std::string(name), address);
    return address;
  }

  std::string Resolve(std::string_view name) {
    if (resolve_) return resolve_(name);
    std::string address = ResolveNetbiosName(name, std::min(timeoutMs_, kNameQueryMs), state_);
    if (!address.empty()) return address;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* result = nullptr;
    if (::getaddrinfo(std::string(name).c_str(), nullptr, &hints, &result) != 0 || !result) return {};
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(result->ai_addr)->sin_addr, text, sizeof text);
    ::freeaddrinfo(result);
    return text;
  }

  std::unique_ptr<SmbSession> session_;
  std::string user_;
  PasswordProvider ask_;
  int timeoutMs_;
  const RunState* state_;
  std::set<std::string> asked_;
  std::map<std::string, std::string> addresses_;
  std::function<std::string(std::string_view)> resolve_;
};

// The directory of the running program, for the module beside it.
std::string ProgramDirectory() {
  char path[4096];
  ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return {};
  std::string p(path, static_cast<std::size_t>(n));
  return p.substr(0, p.rfind('/'));
}

SmbOpenFunction LoadSmbModule() {
  static SmbOpenFunction open = []() -> SmbOpenFunction {
    // Beside the program, beside the programs of the build tree for its test programs, then where
    // the suite is installed.
    const std::string here = ProgramDirectory();
    for (const std::string& path : {here + "/" + kSmbModuleFile, here + "/../bin/" + kSmbModuleFile,
                                    std::string(TRALBEX_MODULE_DIR) + "/" + kSmbModuleFile}) {
      if (void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL))
        return reinterpret_cast<SmbOpenFunction>(::dlsym(module, kSmbOpenSymbol));
    }
    return nullptr;
  }();
  return open;
}

// --- The network API library ----------------------------------------------------------------------------

struct ServerInfo101 {  // the library's SERVER_INFO_101
  uint32_t platformId;
  const char* name;
  uint32_t versionMajor;
  uint32_t versionMinor;
  uint32_t type;
  const char* comment;
};

struct NetApi {
  using Init = uint32_t (*)(void** context);
  using SetText = uint32_t (*)(void* context, const char* text);
  using GetInfo = uint32_t (*)(const char* server, uint32_t level, uint8_t** buffer);
  using Free = uint32_t (*)(void* buffer);
  Init init = nullptr;
  SetText setUser = nullptr;
  SetText setPassword = nullptr;
  SetText setWorkgroup = nullptr;
  GetInfo getInfo = nullptr;
  Free free = nullptr;
  void* context = nullptr;
  std::mutex lock;  // the library keeps one context per process
};

// Loaded once, at the first use, and kept loaded until the process ends.
NetApi* LoadNetApi(QueryLoad& load) {
  static NetApi api;
  static QueryLoad state = [] {
    void* library = ::dlopen("libnetapi.so.1", RTLD_NOW | RTLD_LOCAL);
    if (!library) return QueryLoad::LibraryMissing;
    api.init = reinterpret_cast<NetApi::Init>(::dlsym(library, "libnetapi_init"));
    api.setUser = reinterpret_cast<NetApi::SetText>(::dlsym(library, "libnetapi_set_username"));
    api.setPassword = reinterpret_cast<NetApi::SetText>(::dlsym(library, "libnetapi_set_password"));
    api.setWorkgroup = reinterpret_cast<NetApi::SetText>(::dlsym(library, "libnetapi_set_workgroup"));
    api.getInfo = reinterpret_cast<NetApi::GetInfo>(::dlsym(library, "NetServerGetInfo"));
    api.free = reinterpret_cast<NetApi::Free>(::dlsym(library, "NetApiBufferFree"));
    if (!api.init || !api.setUser || !api.setPassword || !api.getInfo || !api.free) return QueryLoad::RoutineMissing;
    return QueryLoad::Loaded;
  }();
  load = state;
  return state == QueryLoad::Loaded ? &api : nullptr;
}

// What a query thread hands back; shared, since a stopped query leaves its thread to finish alone.
struct PendingQuery {
  std::mutex lock;
  std::condition_variable done;
  bool finished = false;
  unsigned status = 0;
  ServerInfo info;
};

}  // namespace

std::unique_ptr<NetworkBrowser> MakeBrowserOver(std::unique_ptr<SmbSession> session, const Credentials& credentials,
                                                PasswordProvider askPassword, int timeoutMs, const RunState* state,
                                                std::function<std::string(std::string_view)> resolve) {
  return std::make_unique<SmbBrowser>(std::move(session), credentials.user, std::move(askPassword), timeoutMs, state,
                                      std::move(resolve));
}

std::unique_ptr<NetworkBrowser> MakeSmbBrowser(const Credentials& credentials, PasswordProvider askPassword,
                                               int timeoutMs, const RunState* state) {
  SmbOpenFunction open = LoadSmbModule();
  if (!open) return nullptr;
  std::unique_ptr<SmbSession> session(
      open(credentials.user.c_str(), credentials.workgroup.c_str(), credentials.password.c_str(), timeoutMs));
  if (!session) return nullptr;
  return MakeBrowserOver(std::move(session), credentials, std::move(askPassword), timeoutMs, state, nullptr);
}

ServerQuery LoadServerQuery(const Credentials& credentials, const RunState* state) {
  ServerQuery query;
  NetApi* api = LoadNetApi(query.load);
  if (!api) return query;
  query.get = [api, credentials, state](const std::string& name, ServerInfo& info) -> unsigned {
    // A NetBIOS name is asked for on the link first: the library would otherwise take it from its
    // machine-wide name cache, which can hold an address of another network.
    std::string server = name;
    in_addr dotted{};
    if (::inet_pton(AF_INET, name.c_str(), &dotted) != 1) {
      std::string address = ResolveNetbiosName(name, kNameQueryMs, state);
      if (!address.empty()) server = address;
    }
    auto pending = std::make_shared<PendingQuery>();
    // The library has no time-out of its own to set and cannot be interrupted: the call runs on a
    // thread of its own, and a stop request stops waiting for it.
    std::thread([api, credentials, server, pending] {
      uint8_t* buffer = nullptr;
      unsigned status;
      ServerInfo result;
      {
        std::lock_guard<std::mutex> guard(api->lock);
        status = api->context ? 0 : api->init(&api->context);
        if (status == 0) {
          api->setUser(api->context, credentials.user.c_str());
          api->setPassword(api->context, credentials.password.c_str());
          if (api->setWorkgroup && !credentials.workgroup.empty())
            api->setWorkgroup(api->context, credentials.workgroup.c_str());
          status = api->getInfo(server.c_str(), 101, &buffer);
        }
        if (status == 0 && buffer) {
          const auto* raw = reinterpret_cast<const ServerInfo101*>(buffer);
          result.name = raw->name ? raw->name : "";
          result.versionMajor = raw->versionMajor;
          result.versionMinor = raw->versionMinor;
          result.type = raw->type;
          result.comment = raw->comment ? raw->comment : "";
        }
        if (buffer) api->free(buffer);
      }
      std::lock_guard<std::mutex> guard(pending->lock);
      pending->status = status;
      pending->info = std::move(result);
      pending->finished = true;
      pending->done.notify_all();
    }).detach();
    std::unique_lock<std::mutex> guard(pending->lock);
    while (!pending->done.wait_for(guard, std::chrono::milliseconds(200), [&] { return pending->finished; })) {
      if (state && state->load() == StopRequested) return kErrorStopped;
    }
    info = pending->info;
    return pending->status;
  };
  return query;
}

}  // namespace tralbex::winnet
