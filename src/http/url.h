// Splitting a typed URL into what the HTML tool's fetch needs: scheme, host, port, path and the
// Host header. Free of sockets and Qt, so the page, the CLI and the tests share one set of rules.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tralbex {

// The longest URL accepted, and the longest host name (a DNS name is at most 255 characters).
inline constexpr std::size_t kMaxUrlLength = 2048;
inline constexpr std::size_t kMaxHostLength = 255;
inline constexpr uint16_t kHttpPort = 80;
inline constexpr uint16_t kHttpsPort = 443;

struct HttpUrl {
  bool ok = false;
  std::string error;       // why the URL cannot be fetched (ok false), one line without line end
  bool https = false;
  std::string host;        // name or dotted address, without user information and port
  uint16_t port = kHttpPort;
  std::string path;        // begins with "/"; blanks, control and non-ASCII bytes percent-encoded; no fragment
  std::string hostHeader;  // value of the Host header: the host, plus ":port" when not the scheme's default
  std::string display;     // host[:port]path as the job title shows it (never the user information)
  std::string given;       // the URL as typed, trimmed, without the user information: what the URL
                           // history and the CLI's JSON document keep, so a password is never stored
  bool hadUserInfo = false;  // "user:password@" was given and dropped: it is never sent or shown
};

// Splits a URL. Accepted forms: "http://host[:port][/path]", "https://...", "//host/path" and a bare
// "host[:port][/path]" (plain HTTP); the scheme may be in any case. Leading and trailing blanks are
// ignored. Refused with a reason in `error`: an empty or over-long URL, a scheme other than http and
// https, an empty or malformed host, a port that is not a number from 1 to 65535. "?" and "#" end the
// host part like "/"; the fragment is dropped.
HttpUrl SplitUrl(std::string_view url);

// Percent-encodes the bytes a request line must not carry raw: blanks, control bytes, bytes of 128 and
// above. Everything else, "%" included, passes unchanged.
std::string EncodePath(std::string_view path);

}  // namespace tralbex
