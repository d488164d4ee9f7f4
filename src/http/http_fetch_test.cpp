// The fetch against scripted servers on loopback: the request it sends, the views of one response, and
// the ways a server can let it down.
#include "http/http_fetch.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "net/errors.h"

namespace tralbex {
namespace {

using Clock = std::chrono::steady_clock;

// Accepts one connection on 127.0.0.1, reads the request up to its blank line, then runs `script`
// with the connected socket.
class ScriptedServer {
 public:
  explicit ScriptedServer(std::function<void(int fd)> script) : script_(std::move(script)) {
    listener_ = Socket(::socket(AF_INET, SOCK_STREAM, 0));
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::bind(listener_.get(), reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    socklen_t len = sizeof a;
    ::getsockname(listener_.get(), reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    ::listen(listener_.get(), 1);
    thread_ = std::thread([this] {
      Socket c(::accept(listener_.get(), nullptr, nullptr));
      if (!c.valid()) return;
      char buffer[4096];
      while (request_.find("\r\n\r\n") == std::string::npos) {
        ssize_t n = ::recv(c.get(), buffer, sizeof buffer, 0);
        if (n <= 0) break;
        request_.append(buffer, static_cast<std::size_t>(n));
      }
      script_(c.get());
    });
  }
  ~ScriptedServer() {
    ::shutdown(listener_.get(), SHUT_RDWR);
    if (thread_.joinable()) thread_.join();
  }
  uint16_t Port() const { return port_; }
  const std::string& Request() const { return request_; }
  void Join() { thread_.join(); }

 private:
  Socket listener_;
  uint16_t port_ = 0;
  std::string request_;
  std::function<void(int)> script_;
  std::thread thread_;
};

void SendAll(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n <= 0) return;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
}

struct Fetch {
  StringOutput output;
  StringOutput notes;
  RunState state{Running};
  HttpOutcome outcome = HttpOutcome::kStopped;
  HttpRequest request;
  Fetch(const std::string& url, int mode, int timeout = 2) {
    request.url = SplitUrl(url);
    EXPECT_TRUE(request.url.ok) << request.url.error;
    request.output = &output;
    request.notes = &notes;
    request.stop = &state;
    request.mode = mode;
    request.timeout = timeout;
  }
  void Run() { outcome = RunHttpFetch(request); }
};

std::string Url(uint16_t port, const std::string& path = "/") {
  return "http://127.0.0.1:" + std::to_string(port) + path;
}

const std::string kPage =
    "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n\r\n"
    "<html><head><title>Test</title><style>b{}</style></head>"
    "<body><p>Hello &amp; <b>welcome</b><br>to the test.</body></html>";

TEST(HttpFetch, EachViewOfOnePage) {
  struct Case {
    const char* what;
    int mode;
    std::string shown;
  };
  const Case cases[] = {
      {"raw", 0, kPage + "\r\n"},
      {"formatted", kHttpFormatted,
       "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n\r\n<html>\r\n<head>\r\n<title>Test</title>\r\n"
       "<style>b{}</style></head>\r\n<body>\r\n<p>Hello &amp; \r\n<b>welcome</b>\r\n<br>to the test.</body>"
       "</html>\r\n"},
      {"interpreted", kHttpInterpreted, "Test\r\nHello & welcome\r\nto the test.\r\n"},
  };
  for (const auto& c : cases) {
    ScriptedServer server([](int fd) {
      // In pieces, so tags and entities fall across receives.
      for (std::size_t i = 0; i < kPage.size(); i += 7) {
        SendAll(fd, std::string_view(kPage).substr(i, 7));
        std::this_thread::sleep_for(std::chrono::microseconds(300));
      }
    });
    Fetch f(Url(server.Port(), "/index.html"), c.mode);
    f.Run();
    server.Join();
    EXPECT_EQ(f.outcome, HttpOutcome::kComplete) << c.what;
    EXPECT_EQ(f.output.Text() + f.notes.Text(), c.shown) << c.what;
    EXPECT_EQ(f.request.view.Header().StatusCode(), 200) << c.what;
    EXPECT_EQ(server.Request(),
              "GET /index.html HTTP/1.0\r\nHost: 127.0.0.1:" + std::to_string(server.Port()) +
                  "\r\nAccept: */*\r\nUser-Agent: Orvalent_Skylume/5.0\r\n\r\n")
        << c.what;
    EXPECT_EQ(f.state.load(), Idle) << c.what;
  }
}

TEST(HttpFetch, HeadOnlySendsHead) {
  ScriptedServer server([](int fd) { SendAll(fd, "HTTP/1.0 200 OK\r\nServer: s\r\n\r\n"); });
  Fetch f(Url(server.Port(), "/a/b.html"), kHttpHeadOnly);
  f.Run();
  server.Join();
  EXPECT_TRUE(server.Request().starts_with("HEAD /a/b.html HTTP/1.0\r\n")) << server.Request();
  EXPECT_EQ(f.output.Text(), "HTTP/1.0 200 OK\r\nServer: s\r\n\r\n");
}

TEST(HttpFetch, RawBytesReachTheStreamExactly) {
  std::string body(200000, '\0');
  for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>(i * 7);
  const std::string response = "HTTP/1.0 200 OK\r\n\r\n" + body;
  ScriptedServer server([&](int fd) { SendAll(fd, response); });
  Fetch f(Url(server.Port()), 0);
  std::string got;
  f.request.chunk = kHttpStreamChunk;
  f.request.rawBytes = [&got](std::string_view b) { got.append(b); };
  f.Run();
  server.Join();
  EXPECT_EQ(f.outcome, HttpOutcome::kComplete);
  EXPECT_TRUE(got == response);
  EXPECT_EQ(f.output.Text(), "");
  EXPECT_EQ(f.request.view.Header().StatusCode(), 200);
}

TEST(HttpFetch, FailuresGiveOneClearLine) {
  struct Case {
    const char* what;
    std::function<void(int)> script;
    bool https;
    HttpOutcome outcome;
    const char* line;
  };
  const Case cases[] = {
      {"server never answers", [](int) { std::this_thread::sleep_for(std::chrono::milliseconds(1500)); }, false,
       HttpOutcome::kReceiveFailed, "Failed to receive: Timed out"},
      {"endless header",
       [](int fd) {
         const std::string line = "X-Filler: " + std::string(1000, 'x') + "\r\n";
         SendAll(fd, "HTTP/1.0 200 OK\r\n");
         for (int i = 0; i < 200; ++i) SendAll(fd, line);
       },
       false, HttpOutcome::kHeaderTooLong, "The response header is longer than 65536 bytes"},
      {"closes in the TLS handshake", [](int) {}, true, HttpOutcome::kTlsFailed, "TLS handshake failed"},
  };
  for (const auto& c : cases) {
    ScriptedServer server(c.script);
    std::string url = Url(server.Port());
    if (c.https) url.replace(0, 4, "https");
    Fetch f(url, kHttpInterpreted, 1);
    f.Run();
    server.Join();
    EXPECT_EQ(f.outcome, c.outcome) << c.what;
    EXPECT_NE(f.notes.Text().find(c.line), std::string::npos) << c.what << ": " << f.notes.Text();
  }
}

TEST(HttpFetch, RefusedConnection) {
  uint16_t port = 0;
  {
    ScriptedServer server([](int) {});
    port = server.Port();
    // Connect once so the server thread ends; the port is closed afterwards.
    Socket s(::socket(AF_INET, SOCK_STREAM, 0));
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::connect(s.get(), reinterpret_cast<sockaddr*>(&a), sizeof a);
    SendAll(s.get(), "\r\n\r\n");
  }
  Fetch f(Url(port), 0, 1);
  f.Run();
  EXPECT_EQ(f.outcome, HttpOutcome::kConnectFailed);
  EXPECT_NE(f.notes.Text().find("Failed to connect to 127.0.0.1 port " + std::to_string(port) +
                                ": Connection Refused"),
            std::string::npos)
      << f.notes.Text();
}

TEST(HttpFetch, StopEndsAWaitAtOnce) {
  ScriptedServer server([](int fd) {
    SendAll(fd, "HTTP/1.0 200 OK\r\n\r\nsome");
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  });
  Fetch f(Url(server.Port()), 0, 30);
  std::thread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    f.state.store(StopRequested);
  });
  const auto t0 = Clock::now();
  f.Run();
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count();
  stopper.join();
  server.Join();
  EXPECT_EQ(f.outcome, HttpOutcome::kStopped);
  EXPECT_LT(took, 300 + 2 * static_cast<long long>(kHttpWaitSliceMs) + 100);
  EXPECT_EQ(f.state.load(), Idle);
  EXPECT_NE(f.output.Text().find("some"), std::string::npos);
}

TEST(HttpSettings, TimeoutClamps) {
  struct Case {
    int in, out;
    bool changed;
  };
  const Case cases[] = {{0, 1, true}, {-5, 1, true}, {1, 1, false}, {20, 20, false}, {100000, 3600, true}};
  for (const auto& c : cases) {
    int t = c.in;
    EXPECT_EQ(ClampHttpTimeout(t), c.changed) << c.in;
    EXPECT_EQ(t, c.out) << c.in;
  }
}

}  // namespace
}  // namespace tralbex
