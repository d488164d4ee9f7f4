#include "net/raw_sock.h"

#include <gtest/gtest.h>

namespace tralbex {
namespace {

TEST(ConfiguredRawSock, MachineFileFirstThenTheUsersValue) {
  struct Case {
    const char* what;
    bool present;
    std::optional<int> machine;
    std::optional<int> user;
    const char* stack;
    int raw;
  };
  const Case cases[] = {
      {"no machine-wide file: the user's value", false, std::nullopt, 1, "", 1},
      {"no machine-wide file, no user value", false, std::nullopt, std::nullopt, "", 0},
      {"machine-wide file without RawSock: the user's value", true, std::nullopt, 1, "", 1},
      {"machine-wide file without RawSock, no user value", true, std::nullopt, std::nullopt, "", 0},
      {"machine-wide value wins over the user's", true, 0, 1, "", 0},
      {"machine-wide 2", true, 2, std::nullopt, "", 2},
      {"a stack that forces raw sockets", false, std::nullopt, std::nullopt, "Trumpet Winsock 2.1", 1},
  };
  for (const auto& c : cases) {
    MachineSettings machine;
    machine.present = c.present;
    machine.rawSock = c.machine;
    MemorySettingsStore user;
    if (c.user) user.WriteIntSetting("Settings", "RawSock", *c.user);
    EXPECT_EQ(ConfiguredRawSock(machine, user, c.stack), c.raw) << c.what;
  }
}

TEST(ChooseIcmpTransport, WhatTheSystemAllowsDecides) {
  using T = IcmpTransport;
  using R = RawRequest;
  struct Case {
    const char* what;
    int rawSock;
    R request;
    bool datagram, raw;
    T transport;
  };
  const Case cases[] = {
      {"datagram preferred and allowed", 0, R::kSetting, true, true, T::kDatagram},
      {"datagram refused, CAP_NET_RAW held: raw without asking", 0, R::kSetting, false, true, T::kRaw},
      {"raw preferred and allowed", 1, R::kSetting, true, true, T::kRaw},
      {"raw preferred but refused: the datagram socket", 1, R::kSetting, true, false, T::kDatagram},
      {"raw 2 preferred but refused: the datagram socket", 2, R::kSetting, true, false, T::kDatagram},
      {"neither, datagram preferred", 0, R::kSetting, false, false, T::kNone},
      {"neither, raw preferred", 1, R::kSetting, false, false, T::kNone},
      {"--raw allowed", 0, R::kForceRaw, true, true, T::kRaw},
      {"--raw refused: each echo reports the refusal", 0, R::kForceRaw, true, false, T::kRaw},
      {"--raw with neither", 0, R::kForceRaw, false, false, T::kNone},
      {"--no-raw allowed", 1, R::kForceDatagram, true, true, T::kDatagram},
      {"--no-raw refused", 1, R::kForceDatagram, false, true, T::kNone},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ChooseIcmpTransport(c.rawSock, c.request, IcmpAccess{c.datagram, c.raw}), c.transport) << c.what;
  }
}

TEST(IcmpNoAccessMessage, NamesEveryWayOut) {
  const std::string text = IcmpNoAccessMessage("use --raw");
  for (const char* part : {"sysctl -w net.ipv4.ping_group_range", "setcap cap_net_raw+ep /", "root", "use --raw"})
    EXPECT_NE(text.find(part), std::string::npos) << part << "\n" << text;
  EXPECT_EQ(text.find('\n'), std::string::npos);
}

}  // namespace
}  // namespace tralbex
