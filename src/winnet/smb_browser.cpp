// The SMB side of WinNet: the lists through the module that holds Samba's client library, the server
// query through Samba's network API library; both are loaded at run time.
#include <dlfcn.h>
#include <netdb.h>
#include <arpa/inet.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "net/text_ids.h"
#include "net/texts.h"
#include "winnet/netbios_name.h"
#include "winnet/smb_session.h"
#include "winnet/winnet.h"

namespace tralbex::winnet {

namespace {

constexpr int kNameQueryMs = 700;
// How long the read-ahead waits for a master browser to answer.
constexpr int kMasterQueryMs = 250;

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

// --- Lists in processes of their own ---------------------------------------------------------------------

constexpr int kWaitSliceMs = 100;
constexpr uint32_t kMaxMessage = 64u << 20;
constexpr int kHelpers = 2;

void PutU32(std::string& out, uint32_t v) { out.append(reinterpret_cast<const char*>(&v), sizeof v); }

void PutText(std::string& out, const std::string& text) {
  PutU32(out, static_cast<uint32_t>(text.size()));
  out += text;
}

bool GetU32(std::string_view& in, uint32_t& v) {
  if (in.size() < sizeof v) return false;
  std::memcpy(&v, in.data(), sizeof v);
  in.remove_prefix(sizeof v);
  return true;
}

bool GetText(std::string_view& in, std::string& text) {
  uint32_t size = 0;
  if (!GetU32(in, size) || in.size() < size) return false;
  text.assign(in.substr(0, size));
  in.remove_prefix(size);
  return true;
}

// A message on a pipe: its length, then its body.
bool WriteMessage(int fd, const std::string& body) {
  std::string data;
  PutU32(data, static_cast<uint32_t>(body.size()));
  data += body;
  std::string_view left(data);
  while (!left.empty()) {
    ssize_t n = ::write(fd, left.data(), left.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    left.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Reads one message. `wait` is asked before each read whether to go on (it may wait for the descriptor
// to be readable) and gives 0 or the reason to give up; 0 when the message is in.
template <typename Wait>
int ReadMessage(int fd, std::string& body, Wait wait) {
  std::string data;
  uint32_t length = 0;
  bool haveLength = false;
  for (;;) {
    if (int stop = wait(); stop != 0) return stop;
    char buffer[16384];
    std::size_t want = haveLength ? std::min<std::size_t>(sizeof buffer, sizeof length + length - data.size())
                                  : sizeof length - data.size();
    ssize_t n = ::read(fd, buffer, want);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) return EIO;  // the other side is gone
    data.append(buffer, static_cast<std::size_t>(n));
    if (!haveLength && data.size() == sizeof length) {
      std::memcpy(&length, data.data(), sizeof length);
      if (length > kMaxMessage) return EIO;
      haveLength = true;
    }
    if (haveLength && data.size() == sizeof length + length) {
      body = data.substr(sizeof length);
      return 0;
    }
  }
}

// Samba's client library keeps its settings and its caches per process, and a call into it cannot be
// interrupted. So this process never calls into it: the lists run in two helper processes forked from
// it once the library is loaded. Each works through the lists handed to it one after the other with
// contexts of its own, so that one helper lists the workgroups while the other reads a workgroup's
// servers and their shares. A stop request ends a list at once by ending its helper (which is started
// again for a later list), and no connection is left to close politely at the end. Lists are started
// in the order asked for.
class ForkedSession final : public SmbSession {
 public:
  ForkedSession(SmbOpenFunction open, Credentials credentials, int timeoutMs, const RunState* state)
      : open_(open), credentials_(std::move(credentials)), timeoutMs_(timeoutMs), state_(state) {
    // The helpers are forked here, before any thread of this object runs, and their set-up runs while
    // the walk gets going. A process forked while another thread holds a lock (of the allocator, of
    // the loader) could wait for it for ever.
    std::lock_guard<std::mutex> guard(lock_);
    Helper helpers[kHelpers];
    for (Helper& helper : helpers) Start(helper);
    for (const Helper& helper : helpers) threads_.emplace_back([this, helper] { Serve(helper); });
  }

  ~ForkedSession() override {
    Cancel();
    for (std::thread& t : threads_) t.join();
  }

  int List(const std::string& url, bool browse, std::vector<SmbEntry>& entries) override {
    struct Result {
      bool done = false;
      int error = 0;
      std::vector<SmbEntry> entries;
    };
    auto result = std::make_shared<Result>();
    auto done = std::make_shared<std::condition_variable>();
    ListAsync(url, browse, [this, result, done](int error, std::vector<SmbEntry> found) {
      {
        std::lock_guard<std::mutex> guard(lock_);
        result->error = error;
        result->entries = std::move(found);
        result->done = true;
      }
      done->notify_all();
    });
    std::unique_lock<std::mutex> guard(lock_);
    while (!result->done) {
      if (Stopping()) return ECANCELED;
      done->wait_for(guard, std::chrono::milliseconds(kWaitSliceMs));
    }
    entries = std::move(result->entries);
    return result->error;
  }

  void ListAsync(const std::string& url, bool browse, ListDone done) override {
    {
      std::lock_guard<std::mutex> guard(lock_);
      if (!cancelled_) {
        jobs_.push_back({url, browse, std::move(done)});
        ready_.notify_all();
        return;
      }
    }
    done(ECANCELED, {});
  }

  void SetPassword(const std::string& server, const std::string& password) override {
    std::lock_guard<std::mutex> guard(lock_);
    passwords_[server] = password;
  }

  bool Concurrent() const override { return true; }

  void Cancel() override {
    std::lock_guard<std::mutex> guard(lock_);
    cancelled_ = true;
    for (pid_t pid : children_) ::kill(pid, SIGKILL);
    ready_.notify_all();
  }

 private:
  struct Job {
    std::string url;
    bool browse = false;
    ListDone done;
  };

  // One helper process, as its thread here sees it.
  struct Helper {
    pid_t pid = -1;
    int to = -1;    // jobs go out here
    int from = -1;  // results come back here
  };

  bool Stopping() const { return cancelled_ || (state_ && state_->load() == StopRequested); }

  // The thread of one helper: hands it the lists one by one, and starts it (again) when needed.
  void Serve(Helper helper) {
    for (;;) {
      Job job;
      std::map<std::string, std::string> passwords;
      {
        std::unique_lock<std::mutex> guard(lock_);
        ready_.wait(guard, [&] { return cancelled_ || !jobs_.empty(); });
        if (cancelled_) break;
        job = std::move(jobs_.front());
        jobs_.pop_front();
        passwords = passwords_;
        if (helper.pid < 0 && !Stopping()) Start(helper);
      }
      std::vector<SmbEntry> entries;
      int error = Stopping() ? ECANCELED : helper.pid < 0 ? EAGAIN : Run(helper, job.url, job.browse, passwords, entries);
      if (error == ECANCELED || error == ETIMEDOUT || error == EIO) Stop(helper);
      job.done(error, std::move(entries));
    }
    Stop(helper);
    // Lists still waiting end now.
    std::deque<Job> left;
    {
      std::lock_guard<std::mutex> guard(lock_);
      left.swap(jobs_);
    }
    for (Job& job : left) job.done(ECANCELED, {});
  }

  int Run(Helper& helper, const std::string& url, bool browse, const std::map<std::string, std::string>& passwords,
          std::vector<SmbEntry>& entries) {
    std::string job;
    PutText(job, url);
    PutU32(job, browse ? 1 : 0);
    PutU32(job, static_cast<uint32_t>(passwords.size()));
    for (const auto& [server, password] : passwords) {
      PutText(job, server);
      PutText(job, password);
    }
    if (!WriteMessage(helper.to, job)) return EIO;
    // The library has time-outs of its own for each exchange; this only guards against a helper
    // that hangs for good.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(30000, 8 * timeoutMs_));
    std::string body;
    int error = ReadMessage(helper.from, body, [&]() -> int {
      for (;;) {
        if (Stopping()) return ECANCELED;
        if (std::chrono::steady_clock::now() > deadline) return ETIMEDOUT;
        pollfd p{helper.from, POLLIN, 0};
        if (::poll(&p, 1, kWaitSliceMs) > 0) return 0;
      }
    });
    if (error != 0) return error;
    std::string_view in(body);
    uint32_t status = 0, count = 0;
    if (!GetU32(in, status) || !GetU32(in, count)) return EIO;
    for (uint32_t i = 0; i < count; ++i) {
      SmbEntry e;
      if (!GetU32(in, e.type) || !GetText(in, e.name)) return EIO;
      entries.push_back(std::move(e));
    }
    return static_cast<int>(status);
  }

  // Forks a helper; called with the lock held, so that Cancel either sees it or comes before it.
  void Start(Helper& helper) {
    int jobs[2], results[2];
    if (::pipe2(jobs, O_CLOEXEC) != 0) return;
    if (::pipe2(results, O_CLOEXEC) != 0) {
      ::close(jobs[0]);
      ::close(jobs[1]);
      return;
    }
    pid_t pid = ::fork();
    if (pid == 0) HelperMain(jobs[0], results[1]);
    ::close(jobs[0]);
    ::close(results[1]);
    if (pid < 0) {
      ::close(jobs[1]);
      ::close(results[0]);
      return;
    }
    children_.insert(pid);
    helper = {pid, jobs[1], results[0]};
  }

  // Ends a helper and collects it. On the way out every helper was killed at once (Cancel), so
  // these waits overlap.
  void Stop(Helper& helper) {
    if (helper.pid < 0) return;
    ::close(helper.to);
    ::close(helper.from);
    ::kill(helper.pid, SIGKILL);
    while (::waitpid(helper.pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    std::lock_guard<std::mutex> guard(lock_);
    children_.erase(helper.pid);
    helper = {};
  }

  // The helper process: only the forking thread lives on in it, with copies of what the program held.
  // It ends when the program closes its end of the job pipe, without running anything of the
  // program's own.
  [[noreturn]] void HelperMain(int in, int out) {
    ::signal(SIGINT, SIG_DFL);
    ::signal(SIGPIPE, SIG_IGN);
    // Nothing of the program's own descriptors (its window system connection, other helpers' pipes)
    // is the helper's business, and the library's notes must not land in the program's output.
    int low = std::min(in, out), high = std::max(in, out);
    if (low > 3) ::close_range(3, static_cast<unsigned>(low - 1), 0);
    if (high > low + 1) ::close_range(static_cast<unsigned>(low + 1), static_cast<unsigned>(high - 1), 0);
    ::close_range(static_cast<unsigned>(high + 1), ~0u, 0);
    int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null >= 0) ::dup2(null, STDOUT_FILENO);
    std::unique_ptr<SmbSession> session(open_(credentials_.user.c_str(), credentials_.workgroup.c_str(),
                                              credentials_.password.c_str(), timeoutMs_));
    if (session) session->Warm(true);
    std::map<std::string, std::string> applied;
    for (;;) {
      std::string body;
      if (ReadMessage(in, body, [] { return 0; }) != 0) ::_exit(0);
      std::string_view job(body);
      std::string url;
      uint32_t browse = 0, count = 0;
      int status = EIO;
      std::vector<SmbEntry> found;
      if (GetText(job, url) && GetU32(job, browse) && GetU32(job, count)) {
        status = 0;
        for (uint32_t i = 0; i < count && status == 0; ++i) {
          std::string server, password;
          if (!GetText(job, server) || !GetText(job, password)) status = EIO;
          else if (session && applied[server] != password) session->SetPassword(server, applied[server] = password);
        }
        if (status == 0) status = session ? session->List(url, browse != 0, found) : ENOMEM;
      }
      std::string result;
      PutU32(result, static_cast<uint32_t>(status));
      PutU32(result, static_cast<uint32_t>(found.size()));
      for (const SmbEntry& e : found) {
        PutU32(result, e.type);
        PutText(result, e.name);
      }
      if (!WriteMessage(out, result)) ::_exit(0);
    }
  }

  SmbOpenFunction open_;
  Credentials credentials_;
  int timeoutMs_;
  const RunState* state_;

  std::atomic<bool> cancelled_{false};
  std::mutex lock_;  // guards everything below
  std::condition_variable ready_;
  std::deque<Job> jobs_;
  std::vector<std::thread> threads_;
  std::set<pid_t> children_;
  std::map<std::string, std::string> passwords_;
};

// --- The browser ------------------------------------------------------------------------------------------

std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

class SmbBrowser final : public NetworkBrowser {
 public:
  SmbBrowser(std::unique_ptr<SmbSession> session, std::string user, PasswordProvider ask, int timeoutMs,
             const RunState* state, std::function<std::string(std::string_view)> resolve,
             std::function<std::vector<std::string>()> findWorkgroups)
      : session_(std::move(session)), user_(std::move(user)), ask_(std::move(ask)), timeoutMs_(timeoutMs), state_(state),
        resolve_(std::move(resolve)), findWorkgroups_(std::move(findWorkgroups)),
        ahead_(session_->Concurrent()) {}

  ~SmbBrowser() override {
    {
      std::lock_guard<std::mutex> guard(lock_);
      closing_ = true;
    }
    // The session's lists end at once; what they report on the way out finds the browser closing.
    session_->Cancel();
    work_.notify_all();
    for (std::thread& t : threads_) t.join();
    session_.reset();
  }

  bool List(const NetResource* container, std::vector<NetResource>& entries, std::string& error) override {
    entries.clear();
    if (!container) {
      NetResource provider;
      provider.provider = LoadText(text_id::kSmbProvider);
      provider.container = true;
      provider.url = "smb://";
      entries.push_back(provider);
      return true;
    }
    std::vector<SmbEntry> found;
    bool top = container->remoteName.empty();
    int failure;
    if (top) {
      // The library waits for every master browser of the link to answer, which takes a while. The
      // servers of the workgroup whose master browser answers first, and their shares, are read
      // meanwhile.
      if (ahead_ && findWorkgroups_) {
        Post([this] {
          for (const std::string& workgroup : findWorkgroups_()) StartWorkgroup(workgroup);
        });
      }
      failure = session_->List(container->url, true, found);
    } else if (container->type == DisplayType::Server) {
      failure = ReadServer(*container, found);
    } else {
      failure = Await(StartWorkgroup(container->url.substr(std::strlen("smb://"))), found);
    }
    if (failure != 0 || (top && found.empty())) {
      error = top ? TrimEnd(LoadText(text_id::kNoBrowseService)) : ReasonOf(failure);
      return false;
    }
    std::string server = container->url.substr(std::strlen("smb://"));
    for (const SmbEntry& e : found) {
      NetResource r;
      r.provider = LoadText(text_id::kSmbProvider);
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
  // A list read ahead (or at once, when the session cannot list side by side).
  struct Pending {
    bool done = false;
    int error = 0;
    std::vector<SmbEntry> entries;
  };
  using PendingPtr = std::shared_ptr<Pending>;

  static std::string TrimEnd(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
  }

  bool Stopping() const { return state_ && state_->load() == StopRequested; }

  // Runs `job` on one of a few threads of the browser's own; at once on the calling thread when the
  // session cannot list side by side.
  void Post(std::function<void()> job) {
    if (!ahead_) {
      job();
      return;
    }
    std::lock_guard<std::mutex> guard(lock_);
    if (closing_) return;
    queue_.push_back(std::move(job));
    if (idle_ == 0 && threads_.size() < kThreads) threads_.emplace_back([this] { Work(); });
    work_.notify_one();
  }

  void Work() {
    std::unique_lock<std::mutex> guard(lock_);
    for (;;) {
      ++idle_;
      work_.wait(guard, [this] { return closing_ || !queue_.empty(); });
      --idle_;
      if (closing_) return;
      std::function<void()> job = std::move(queue_.front());
      queue_.pop_front();
      guard.unlock();
      job();
      guard.lock();
    }
  }

  void Finish(const PendingPtr& pending, int error, std::vector<SmbEntry> entries) {
    {
      std::lock_guard<std::mutex> guard(lock_);
      pending->error = error;
      pending->entries = std::move(entries);
      pending->done = true;
    }
    ready_.notify_all();
  }

  // Waits for a list; a stop request ends the wait.
  int Await(const PendingPtr& pending, std::vector<SmbEntry>& found) {
    std::unique_lock<std::mutex> guard(lock_);
    while (!pending->done) {
      if (Stopping()) return ECANCELED;
      ready_.wait_for(guard, std::chrono::milliseconds(kWaitSliceMs));
    }
    found = pending->entries;
    return pending->error;
  }

  // The servers of a workgroup, through the browse service. When lists can run side by side, the
  // shares of each server it names are read ahead as soon as the list is in.
  PendingPtr StartWorkgroup(const std::string& name) {
    PendingPtr pending;
    {
      std::lock_guard<std::mutex> guard(lock_);
      PendingPtr& slot = workgroups_[Upper(name)];
      if (slot) return slot;
      slot = pending = std::make_shared<Pending>();
    }
    session_->ListAsync("smb://" + name, true, [this, pending](int error, std::vector<SmbEntry> found) {
      if (error == 0 && ahead_)
        for (const SmbEntry& e : found)
          if (e.type == kSmbServer) StartServer(e.name);
      Finish(pending, error, std::move(found));
    });
    return pending;
  }

  // A server's shares over SMB2/3. The server is reached at the address its name resolves to:
  // "smb://NAME" alone would first be tried as a workgroup name, which costs broadcast rounds.
  PendingPtr StartServer(const std::string& name) {
    PendingPtr pending;
    {
      std::lock_guard<std::mutex> guard(lock_);
      PendingPtr& slot = servers_[Upper(name)];
      if (slot) return slot;
      slot = pending = std::make_shared<Pending>();
    }
    // The name is resolved on a thread of the browser's own, so that a slow answer holds up no list.
    Post([this, name, pending] {
      session_->ListAsync(ServerUrl(name), false,
                          [this, pending](int error, std::vector<SmbEntry> found) { Finish(pending, error, std::move(found)); });
    });
    return pending;
  }

  std::string ServerUrl(const std::string& name) {
    std::string target = Address(name);
    return "smb://" + (target.empty() ? name : target);
  }

  // A server's shares, or through the browse context when it speaks only SMB1. A refused anonymous
  // login asks for the user's password once per server and tries again.
  int ReadServer(const NetResource& container, std::vector<SmbEntry>& found) {
    const std::string name = container.url.substr(std::strlen("smb://"));
    int failure = Await(StartServer(name), found);
    if (failure == 0 || failure == ECANCELED) return failure;
    const std::string url = ServerUrl(name);
    if (failure == EACCES || failure == EPERM) {
      std::string password;
      if (user_.empty() || !ask_ || asked_.count(name)) return failure;
      asked_.insert(name);
      if (!ask_(user_, name, password)) return failure;
      session_->SetPassword(url.substr(std::strlen("smb://")), password);
      return session_->List(url, false, found);
    }
    if (session_->List(url, true, found) == 0) return 0;
    return failure;
  }

  // Resolved once per walk: the server's line and its share list both need it.
  std::string Address(std::string_view name) {
    {
      std::lock_guard<std::mutex> guard(lock_);
      auto known = addresses_.find(Upper(std::string(name)));
      if (known != addresses_.end()) return known->second;
    }
    std::string address = Resolve(name);
    std::lock_guard<std::mutex> guard(lock_);
    return addresses_.emplace(Upper(std::string(name)), address).first->second;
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

  static constexpr std::size_t kThreads = 6;

  std::unique_ptr<SmbSession> session_;
  std::string user_;
  PasswordProvider ask_;
  int timeoutMs_;
  const RunState* state_;
  std::function<std::string(std::string_view)> resolve_;
  std::function<std::vector<std::string>()> findWorkgroups_;
  const bool ahead_;  // lists are read ahead on the browser's threads
  std::set<std::string> asked_;  // the walking thread's own

  std::mutex lock_;  // guards everything below
  std::condition_variable work_, ready_;
  std::deque<std::function<void()>> queue_;
  std::vector<std::thread> threads_;
  std::size_t idle_ = 0;
  bool closing_ = false;
  std::map<std::string, PendingPtr> workgroups_, servers_;  // by upper-case name
  std::map<std::string, std::string> addresses_;            // by upper-case name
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
      if (void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) {
        if (auto preload = reinterpret_cast<void (*)()>(::dlsym(module, kSmbPreloadSymbol))) preload();
        return reinterpret_cast<SmbOpenFunction>(::dlsym(module, kSmbOpenSymbol));
      }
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
                                                std::function<std::string(std::string_view)> resolve,
                                                std::function<std::vector<std::string>()> findWorkgroups) {
  return std::make_unique<SmbBrowser>(std::move(session), credentials.user, std::move(askPassword), timeoutMs, state,
                                      std::move(resolve), std::move(findWorkgroups));
}

std::unique_ptr<NetworkBrowser> MakeSmbBrowser(const Credentials& credentials, PasswordProvider askPassword,
                                               int timeoutMs, const RunState* state) {
  SmbOpenFunction open = LoadSmbModule();
  if (!open) return nullptr;
  auto session = std::make_unique<ForkedSession>(open, credentials, timeoutMs, state);
  auto findWorkgroups = [timeoutMs, state] { return FindBrowsedWorkgroups(std::min(timeoutMs, kMasterQueryMs), state); };
  return std::make_unique<SmbBrowser>(std::move(session), credentials.user, std::move(askPassword), timeoutMs, state,
                                      nullptr, findWorkgroups);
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
