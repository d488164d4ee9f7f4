// Decoding a stream of 1,000 SearchResultEntry messages: each message on its own, and the whole
// stream framed and processed by LDAPConnection::Receive from a socket.
#include <benchmark/benchmark.h>

#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "ldap/ldap_connection.h"
#include "ldap/ldap_test_server.h"
#include "net/errors.h"

namespace {

using namespace tralbex;
using namespace tralbex::testing_ldap;

constexpr int kEntries = 1000;

std::vector<Bytes> EntryMessages() {
  std::vector<Bytes> out;
  for (int i = 0; i < kEntries; ++i) {
    const std::string n = std::to_string(i);
    out.push_back(Entry(2, "uid=u" + n + ",ou=people,dc=tralbex,dc=test",
                        {{"cn", {"Person " + n}}, {"sn", {"Surname" + n}}, {"givenName", {"Given"}},
                         {"mail", {"person" + n + "@tralbex.test", "alias" + n + "@tralbex.test"}},
                         {"o", {"Tralbex Test"}}, {"ou", {"Research"}}, {"l", {"Dover"}}, {"st", {"Kent"}},
                         {"c", {"GB"}}}));
  }
  return out;
}

void BM_DecodeEntries(benchmark::State& state) {
  const auto messages = EntryMessages();
  std::size_t bytes = 0;
  for (const auto& m : messages) bytes += m.size();
  for (auto _ : state) {
    for (const auto& m : messages) {
      auto decoded = DecodeMessage(m);
      benchmark::DoNotOptimize(decoded);
    }
  }
  state.SetItemsProcessed(state.iterations() * kEntries);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_DecodeEntries);

void BM_ReceiveEntryStream(benchmark::State& state) {
  Bytes stream;
  for (const auto& m : EntryMessages()) stream.insert(stream.end(), m.begin(), m.end());
  const Bytes done = Done();
  stream.insert(stream.end(), done.begin(), done.end());
  for (auto _ : state) {
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) {
      state.SkipWithError("socketpair");
      return;
    }
    Socket reader(fds[0]), writer(fds[1]);
    std::thread feed([&] { ScriptedServer::Write(writer.get(), stream); });
    LDAPConnection connection(nullptr);
    connection.SetSocket(reader.get());
    const int result = connection.Receive(kOpSearchResultDone, 5000);
    feed.join();
    if (result == 0 || connection.EntryCount() != kEntries) state.SkipWithError("stream not received");
  }
  state.SetItemsProcessed(state.iterations() * kEntries);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * stream.size()));
}
BENCHMARK(BM_ReceiveEntryStream)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
