#include "net/socket_wait.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>
#include <vector>

#include "net/errors.h"

namespace tralbex {
namespace {

using clock_type = std::chrono::steady_clock;

long long MsSince(clock_type::time_point t0) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(clock_type::now() - t0).count();
}

TEST(RecvWithTimeout, ZeroWaitReceivesWhatIsThereOrTimesOut) {
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  Socket a(sv[0]), b(sv[1]);
  char buf[16];
  SetLastNetError(0);
  EXPECT_EQ(RecvWithTimeout(a.get(), buf, sizeof buf, 0, 0), -1);
  EXPECT_EQ(GetLastNetError(), kErrTimedOut);
  ASSERT_EQ(::send(b.get(), "hi", 2, 0), 2);
  EXPECT_EQ(RecvWithTimeout(a.get(), buf, sizeof buf, 0, 0), 2);
  b.Close();
  EXPECT_EQ(RecvWithTimeout(a.get(), buf, sizeof buf, 0, 100), 0);  // peer closed
}

class UdpPair : public ::testing::Test {
 protected:
  void SetUp() override {
    rx_ = Socket(::socket(AF_INET, SOCK_DGRAM, 0));
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(rx_.get(), reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    socklen_t len = sizeof addr_;
    getsockname(rx_.get(), reinterpret_cast<sockaddr*>(&addr_), &len);
  }
  Socket rx_;
  sockaddr_in addr_{};
};

TEST_F(UdpPair, CancellableUnderOneSecondNeverWaits) {
  RunState stop{Running};
  char buf[8];
  sockaddr_in from{};
  socklen_t fl = sizeof from;
  auto t0 = clock_type::now();
  EXPECT_EQ(RecvFromCancellable(rx_.get(), buf, sizeof buf, 0, &from, &fl, 999, stop), -1);
  EXPECT_LT(MsSince(t0), 50);
  EXPECT_EQ(GetLastNetError(), kErrTimedOut);
  EXPECT_EQ(fl, 0u);
}

TEST_F(UdpPair, CancellableStopsAtTheNextSlice) {
  RunState stop{Running};
  std::thread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    stop.store(StopRequested);
  });
  char buf[8];
  sockaddr_in from{};
  socklen_t fl = sizeof from;
  auto t0 = clock_type::now();
  EXPECT_EQ(RecvFromCancellable(rx_.get(), buf, sizeof buf, 0, &from, &fl, 15000, stop), -1);
  auto took = MsSince(t0);
  stopper.join();
  EXPECT_GE(took, 2900);
  EXPECT_LT(took, 3600);
  EXPECT_EQ(GetLastNetError(), kErrTimedOut);
}

TEST_F(UdpPair, TimedReceiveGetsTheDatagramAndItsSender) {
  Socket tx(::socket(AF_INET, SOCK_DGRAM, 0));
  ASSERT_EQ(sendto(tx.get(), "abc", 3, 0, reinterpret_cast<sockaddr*>(&addr_), sizeof addr_), 3);
  char buf[8];
  sockaddr_in from{};
  socklen_t fl = sizeof from;
  EXPECT_EQ(RecvFromWithTimeout(rx_.get(), buf, sizeof buf, 0, &from, &fl, 1000), 3);
  EXPECT_EQ(from.sin_addr.s_addr, htonl(INADDR_LOOPBACK));
  fl = sizeof from;
  EXPECT_EQ(RecvFromWithTimeout(rx_.get(), buf, sizeof buf, 0, &from, &fl, 50), -1);
  EXPECT_EQ(fl, 0u);
  EXPECT_EQ(GetLastNetError(), kErrTimedOut);
}

TEST(ConnectWithTimeout, RefusedAndAccepted) {
  Socket listener(::socket(AF_INET, SOCK_STREAM, 0));
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(listener.get(), reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  socklen_t len = sizeof a;
  getsockname(listener.get(), reinterpret_cast<sockaddr*>(&a), &len);
  ASSERT_EQ(listen(listener.get(), 1), 0);
  Socket ok(ConnectWithTimeout(a, 1000));
  EXPECT_TRUE(ok.valid());
  listener.Close();
  Socket refused(ConnectWithTimeout(a, 1000));
  EXPECT_FALSE(refused.valid());
  EXPECT_EQ(GetLastNetError(), kErrConnRefused);
}


TEST(ConnectCancellable, OwnsTheSocketAndSeesAStop) {
  Socket listener(::socket(AF_INET, SOCK_STREAM, 0));
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(listener.get(), reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  socklen_t len = sizeof a;
  getsockname(listener.get(), reinterpret_cast<sockaddr*>(&a), &len);
  ASSERT_EQ(listen(listener.get(), 0), 0);
  RunState state{Running};
  bool created = false;
  Socket first = ConnectCancellable(a, 1000, &state, false, &created);
  ASSERT_TRUE(first.valid());
  EXPECT_TRUE(created);
  EXPECT_EQ(fcntl(first.get(), F_GETFL, 0) & O_NONBLOCK, 0) << "handed back blocking";

  // The accept queue is full and nobody accepts: further connects wait for an answer that never
  // comes, until the stop is seen.
  std::vector<Socket> filler;
  for (int i = 0; i < 4; ++i) {
    Socket s = ConnectCancellable(a, 100, &state);
    if (s) filler.push_back(std::move(s));
  }
  std::thread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    state.store(StopRequested);
  });
  const auto start = std::chrono::steady_clock::now();
  Socket stopped = ConnectCancellable(a, 20000, &state);
  const auto took = std::chrono::steady_clock::now() - start;
  stopper.join();
  EXPECT_FALSE(stopped.valid());
  EXPECT_LT(took, std::chrono::seconds(2));
}

}  // namespace
}  // namespace tralbex
