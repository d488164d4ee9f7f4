#include "web_hosts.h"

#include <sys/stat.h>

namespace tralbex::testing {

namespace {

// Runs openssl with `args` on this host (certificates are plain files; no network is involved).
bool Openssl(const std::vector<std::string>& args, std::string* output) {
  std::vector<std::string> argv = {FindProgram("openssl")};
  argv.insert(argv.end(), args.begin(), args.end());
  RunResult r = Run(argv, 30);
  if (output) *output = r.output;
  return r.status == 0;
}

}  // namespace

WebHosts::WebHosts() {
  client_ = std::make_unique<Netns>("wcli");
  server_ = std::make_unique<Netns>("wsrv");
  if (!client_->Ok()) {
    Fail(client_->Error());
    return;
  }
  if (!server_->Ok()) {
    Fail(server_->Error());
    return;
  }
  if (!Link(*client_, "veth0", std::string(kWebClient) + "/24", *server_, "veth0", std::string(kWebServer) + "/24")) {
    Fail("veth link failed");
    return;
  }
  client_->WriteHosts("127.0.0.1 localhost\n" + std::string(kWebServer) +
                      " plain.test vhost.test secure.test self.test\n");
  ::chmod(temp_.Path().c_str(), 0755);  // nginx reads its files as root here, but keep them readable
  if (!MakeCertificates()) return;
  StartNginx();
}

bool WebHosts::MakeCertificates() {
  const std::string d = temp_.Path() + "/";
  std::string out;
  const std::vector<std::string> ec = {"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"};
  auto with = [&ec](std::vector<std::string> a) {
    a.insert(a.begin() + 1, ec.begin(), ec.end());
    return a;
  };
  // The test CA, and a certificate it signs for secure.test.
  if (!Openssl(with({"req", "-x509", "-keyout", d + "ca.key", "-out", d + "ca.pem", "-days", "2", "-subj",
                     "/CN=Tralbex Test CA", "-addext", "basicConstraints=critical,CA:TRUE", "-addext",
                     "keyUsage=critical,keyCertSign,cRLSign"}),
               &out))
    return Fail("CA: " + out);
  if (!Openssl(with({"req", "-keyout", d + "secure.key", "-out", d + "secure.csr", "-subj", "/CN=secure.test"}), &out))
    return Fail("CSR: " + out);
  temp_.Write("secure.ext", "subjectAltName=DNS:secure.test\nextendedKeyUsage=serverAuth\n");
  if (!Openssl({"x509", "-req", "-in", d + "secure.csr", "-CA", d + "ca.pem", "-CAkey", d + "ca.key",
                "-CAcreateserial", "-out", d + "secure.pem", "-days", "2", "-extfile", d + "secure.ext"},
               &out))
    return Fail("sign: " + out);
  // A certificate that vouches for itself only.
  if (!Openssl(with({"req", "-x509", "-keyout", d + "self.key", "-out", d + "self.pem", "-days", "2", "-subj",
                     "/CN=self.test", "-addext", "subjectAltName=DNS:self.test"}),
               &out))
    return Fail("self-signed: " + out);
  return true;
}

bool WebHosts::StartNginx() {
  const std::string d = temp_.Path();
  ::mkdir((d + "/www").c_str(), 0755);
  ::mkdir((d + "/vhost").c_str(), 0755);
  ::mkdir((d + "/tmp").c_str(), 0755);
  temp_.Write("www/index.html", kDefaultPage);
  temp_.Write("vhost/index.html", kVhostPage);
  std::string binary(1 << 20, '\0');
  for (std::size_t i = 0; i < binary.size(); ++i) binary[i] = static_cast<char>((i * 131) ^ (i >> 9));
  temp_.Write("www/data.bin", binary);
  // A single process that stays root reads the files of the test's private folder; the sites are the
  // test's own, everything else is nginx's stock behaviour.
  const std::string conf = temp_.Write(
      "nginx.conf",
      "daemon off;\nmaster_process off;\npid " + d + "/nginx.pid;\nerror_log " + d + "/error.log;\n"
      "events { worker_connections 64; }\n"
      "http {\n"
      "  access_log off;\n"
      "  client_body_temp_path " + d + "/tmp/body;\n  proxy_temp_path " + d + "/tmp/proxy;\n"
      "  fastcgi_temp_path " + d + "/tmp/fastcgi;\n  uwsgi_temp_path " + d + "/tmp/uwsgi;\n"
      "  scgi_temp_path " + d + "/tmp/scgi;\n"
      "  types { text/html html; application/octet-stream bin; }\n"
      "  server { listen 80 default_server; root " + d + "/www; }\n"
      "  server { listen 80; server_name vhost.test; root " + d + "/vhost; }\n"
      "  server { listen 443 ssl; server_name secure.test; root " + d + "/www;\n"
      "    ssl_certificate " + d + "/secure.pem; ssl_certificate_key " + d + "/secure.key; }\n"
      "  server { listen 8443 ssl; server_name self.test; root " + d + "/www;\n"
      "    ssl_certificate " + d + "/self.pem; ssl_certificate_key " + d + "/self.key; }\n"
      "}\n");
  if (server_->Spawn({FindProgram("nginx"), "-e", d + "/error.log", "-p", d, "-c", conf}, d + "/nginx.out") <= 0)
    return Fail("nginx did not start");
  for (int port : {80, 443, 8443}) {
    if (!server_->WaitForTcp(kWebServer, port, 10000)) {
      RunResult log = Run({"cat", d + "/error.log", d + "/nginx.out"});
      return Fail("nginx does not listen on " + std::to_string(port) + ": " + log.output);
    }
  }
  return true;
}

bool WebHosts::StartEcho() {
  if (echo_) return true;
  const std::string conf = temp_.Write("inetd.conf", "echo stream tcp nowait root internal\n");
  if (server_->Spawn({FindProgram("inetd"), "-d", conf}, temp_.Path() + "/inetd.log") <= 0) return false;
  echo_ = server_->WaitForTcp(kWebServer, 7, 10000);
  return echo_;
}

RunResult WebHosts::Cli(const std::vector<std::string>& args, const std::vector<std::string>& env,
                        int timeoutSeconds) const {
  std::vector<std::string> argv = {"env"};
  // The user's own settings stay out of the test: an empty configuration folder of the test's.
  argv.push_back("XDG_CONFIG_HOME=" + temp_.Path() + "/config");
  argv.insert(argv.end(), env.begin(), env.end());
  argv.push_back(BinDir() + "/tralbex-cli");
  argv.insert(argv.end(), args.begin(), args.end());
  return client_->Exec(argv, timeoutSeconds);
}

}  // namespace tralbex::testing
