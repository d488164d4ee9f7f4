// tralbex_test_timed: the small server of the time and quote integration tests, run inside a namespace.
//   tralbex_test_timed ADDRESS PORT tcp  time|short|empty|silent|endless|text TEXT
//   tralbex_test_timed ADDRESS PORT sntp good|silent|wrongmode|zerotransmit|kiss|unsync|spoofed|short
// It serves until it is sent SIGTERM.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>

#include "time/test_servers.h"
#include "time/time_value.h"

using namespace tralbex;
using namespace tralbex::testing;

namespace {

volatile std::sig_atomic_t gStop = 0;

int Usage() {
  std::fprintf(stderr, "usage: tralbex_test_timed ADDRESS PORT tcp|sntp BEHAVIOUR [TEXT]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) return Usage();
  const char* address = argv[1];
  const uint16_t port = static_cast<uint16_t>(std::atoi(argv[2]));
  const std::string kind = argv[3], behaviour = argv[4];
  std::signal(SIGTERM, [](int) { gStop = 1; });
  std::signal(SIGINT, [](int) { gStop = 1; });
  std::signal(SIGPIPE, SIG_IGN);
  std::unique_ptr<TcpAnswerServer> tcp;
  std::unique_ptr<SntpServer> sntp;
  if (kind == "tcp") {
    TcpBehaviour b;
    if (behaviour == "time") b.bytes = Rfc868Bytes(NowSeconds());
    else if (behaviour == "short") b.bytes = std::string("\xEA\xAA\x01", 3);
    else if (behaviour == "empty") b.bytes.clear();
    else if (behaviour == "silent") b.silent = true;
    else if (behaviour == "endless") b.bytes = Rfc868Bytes(NowSeconds()), b.endless = true;
    else if (behaviour == "text" && argc > 5) b.bytes = argv[5];
    else return Usage();
    // A fixed time would age while the server runs: "time" and "endless" send the current one.
    tcp = std::make_unique<TcpAnswerServer>(b, address, port, behaviour == "time" || behaviour == "endless");
    if (!tcp->ok()) return 1;
  } else if (kind == "sntp") {
    static const std::map<std::string, SntpBehaviour> kinds = {
        {"good", SntpBehaviour::kGood},          {"silent", SntpBehaviour::kSilent},
        {"wrongmode", SntpBehaviour::kWrongMode}, {"zerotransmit", SntpBehaviour::kZeroTransmit},
        {"kiss", SntpBehaviour::kKissOfDeath},    {"unsync", SntpBehaviour::kUnsynchronised},
        {"spoofed", SntpBehaviour::kSpoofedFirst}, {"short", SntpBehaviour::kShort}};
    auto found = kinds.find(behaviour);
    if (found == kinds.end()) return Usage();
    sntp = std::make_unique<SntpServer>(found->second, 0, address, port);
    if (sntp->port() == 0) return 1;
  } else {
    return Usage();
  }
  while (!gStop) ::pause();
  return 0;
}
