// tralbex-cli in a namespace with an address that swallows every packet: connections and queries to
// it wait until they are stopped, which is what the Ctrl-C tests of every tool need.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "cli_interrupt.h"
#include "netns.h"

namespace tralbex::testing {

// An address inside the namespace that takes every packet and answers none; "silent.test" names it.
inline constexpr const char* kSilent = "10.77.0.2";

class SilentHostCli : public ::testing::Test {
 protected:
  explicit SilentHostCli(const char* tag) : tag_(tag), home_(tag) {}

  void SetUp() override {
    TRALBEX_REQUIRE_NETNS();
    TRALBEX_REQUIRE_PROGRAM("nft");
    ns_ = std::make_unique<Netns>(tag_);
    ASSERT_TRUE(ns_->Ok()) << ns_->Error();
    RunResult r = ns_->Sh(std::string("ip addr add ") + kSilent + "/32 dev lo && nft add table ip silent && "
                          "nft add chain ip silent in '{ type filter hook input priority 0; }' && "
                          "nft add rule ip silent in ip daddr " + kSilent + " drop");
    ASSERT_EQ(r.status, 0) << r.output;
    ns_->WriteHosts(std::string("127.0.0.1 localhost\n") + kSilent + " silent.test\n");
  }

  // The command line that runs tralbex-cli ARGS with settings in the test's folder and sends it SIGINT,
  // as Ctrl-C would, `seconds` after it has taken the signal over (never when empty).
  std::vector<std::string> CliCommand(const std::vector<std::string>& args, const std::string& seconds) const {
    std::vector<std::string> argv = {"env", "HOME=" + home_.Path(), "XDG_CONFIG_HOME=" + home_.Path() + "/config",
                                     BinDir() + "/tralbex-cli"};
    argv.insert(argv.end(), args.begin(), args.end());
    return seconds.empty() ? argv : InterruptedCommand(argv, seconds);
  }

  const char* tag_;
  std::unique_ptr<Netns> ns_;
  TempDir home_;
};

}  // namespace tralbex::testing
