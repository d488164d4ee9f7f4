// A small registry-style whois server for the integration tests: answers one query per connection
// from a file of canned answers and closes, as registry servers do.
//
//   tralbex_test_whoisd PORT ANSWERS
//
// ANSWERS holds blocks, each a line "=== QUERY" followed by the answer text, sent exactly as written
// (so bare LF line ends stay bare). "===crlf QUERY" sends the answer with CR LF line ends. A query
// without a block gets a "No match" answer. Every query is appended to ANSWERS.log.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

namespace {

constexpr std::size_t kMaxQuery = 1024;
constexpr int kQueryWaitMs = 5000;

std::map<std::string, std::string> LoadAnswers(const char* path) {
  std::map<std::string, std::string> answers;
  std::ifstream in(path, std::ios::binary);
  std::string line, key, body;
  bool crlf = false, have = false;
  auto flush = [&] {
    if (have) answers[key] = body;
  };
  while (std::getline(in, line)) {
    if (line.rfind("===", 0) == 0) {
      flush();
      crlf = line.rfind("===crlf ", 0) == 0;
      key = line.substr(crlf ? 8 : 4);
      body.clear();
      have = true;
      continue;
    }
    body += line + (crlf ? "\r\n" : "\n");
  }
  flush();
  return answers;
}

// The query line without its line end; false when the peer sent nothing at all (a port probe).
bool ReadQuery(int fd, std::string& query) {
  char ch = 0;
  bool any = false;
  pollfd p{fd, POLLIN, 0};
  while (query.size() < kMaxQuery && poll(&p, 1, kQueryWaitMs) > 0 && recv(fd, &ch, 1, 0) == 1) {
    any = true;
    if (ch == '\n') break;
    if (ch != '\r') query += ch;
  }
  return any;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s PORT ANSWERS\n", argv[0]);
    return 2;
  }
  const auto answers = LoadAnswers(argv[2]);
  const std::string logPath = std::string(argv[2]) + ".log";
  int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int one = 1;
  setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(std::atoi(argv[1])));
  if (bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(listener, 16) != 0) {
    std::perror("bind/listen");
    return 1;
  }
  for (;;) {
    int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    std::string query;
    if (!ReadQuery(fd, query)) {
      close(fd);
      continue;
    }
    std::ofstream(logPath, std::ios::app) << query << "\n";
    auto it = answers.find(query);
    std::string reply = it != answers.end() ? it->second : "No match for \"" + query + "\".\n";
    std::string_view rest = reply;
    while (!rest.empty()) {
      ssize_t n = send(fd, rest.data(), rest.size(), MSG_NOSIGNAL);
      if (n <= 0) break;
      rest.remove_prefix(static_cast<std::size_t>(n));
    }
    close(fd);
  }
}
