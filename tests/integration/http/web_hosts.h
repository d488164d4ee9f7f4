// Two test hosts for the HTML and Throughput tools: a client (10.20.0.1) and a server (10.20.0.2)
// running Debian's nginx with the test's own configuration and certificates, and inetd with its
// built-in echo service. The client's hosts file names the server's sites.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "netns.h"

namespace tralbex::testing {

inline constexpr const char* kWebClient = "10.20.0.1";
inline constexpr const char* kWebServer = "10.20.0.2";

// Pages the sites serve; each test looks for these texts.
inline constexpr const char* kDefaultPage =
    "<html><head><title>Default site</title><style>body { color: black }</style></head>\n"
    "<body><h1>Tralbex test page</h1><p>Fish &amp; chips &lt;fresh&gt;<br>caf&#233; <b>open</b>\n"
    "daily.</p><script>document.write('<p>not shown</p>');</script></body></html>\n";
inline constexpr const char* kVhostPage = "<html><body><p>Virtual host vhost.test answers.</p></body></html>\n";

class WebHosts {
 public:
  WebHosts();
  bool Ok() const { return error_.empty(); }
  const std::string& Error() const { return error_; }

  // Starts inetd with the echo service on the server (once).
  bool StartEcho();

  // Runs `tralbex-cli ARGS...` in the client namespace, with `env` (NAME=VALUE entries) set.
  RunResult Cli(const std::vector<std::string>& args, const std::vector<std::string>& env = {},
                int timeoutSeconds = 60) const;
  // Runs a shell command line in the client namespace (for redirections).
  RunResult ClientSh(const std::string& script, int timeoutSeconds = 60) const { return client_->Sh(script, timeoutSeconds); }

  const std::string& Dir() const { return temp_.Path(); }
  std::string CaFile() const { return temp_.Path() + "/ca.pem"; }
  std::string Cli() const { return BinDir() + "/tralbex-cli"; }
  Netns& Client() { return *client_; }

 private:
  bool Fail(std::string why) {
    error_ = std::move(why);
    return false;
  }
  bool MakeCertificates();
  bool StartNginx();

  TempDir temp_{"tralbex-web"};
  std::unique_ptr<Netns> client_, server_;
  std::string error_;
  bool echo_ = false;
};

}  // namespace tralbex::testing
