#include "http/url.h"

#include <charconv>

#include "net/escape.h"
#include "net/output.h"
#include "net/string_util.h"

namespace tralbex {

namespace {

// Blanks a pasted URL may carry at either end.
constexpr std::string_view kUrlBlanks = " \t\r\n";

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool IsSchemeChar(char c, bool first) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
  return !first && ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.');
}

bool IsHostChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
         c == '_';
}

// Text from the URL as it may appear in a message: made printable and kept short.
std::string Quoted(std::string_view text) {
  constexpr std::size_t kShown = 40;
  std::string shown = EscapeText(text.substr(0, kShown), kEscapeOneLineUtf8);
  if (text.size() > kShown) shown += "...";
  return "\"" + shown + "\"";
}

HttpUrl Fail(std::string error) {
  HttpUrl url;
  url.error = std::move(error);
  return url;
}

}  // namespace

std::string EncodePath(std::string_view path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(path.size());
  for (char c : path) {
    const auto b = static_cast<unsigned char>(c);
    if (b <= 0x20 || b >= 0x7F) {
      out += '%';
      out += kHex[b >> 4];
      out += kHex[b & 15];
    } else {
      out += c;
    }
  }
  return out;
}

HttpUrl SplitUrl(std::string_view text) {
  text = Trim(text, kUrlBlanks);
  if (text.empty()) return Fail("No URL given.");
  if (text.size() > kMaxUrlLength) {
    return Fail("The URL is longer than " + std::to_string(kMaxUrlLength) + " characters.");
  }

  HttpUrl url;
  std::string_view rest = text;
  // A scheme is letters (then letters, digits, "+-.") before "://"; without one the text after a leading
  // "//", or the whole text, is the host part, fetched over plain HTTP.
  std::size_t sep = rest.find("://");
  std::size_t firstSlash = rest.find('/');
  if (sep != std::string_view::npos && sep > 0 && sep <= firstSlash) {
    std::string scheme;
    for (std::size_t i = 0; i < sep; ++i) {
      if (!IsSchemeChar(rest[i], i == 0)) return Fail("Invalid URL scheme " + Quoted(rest.substr(0, sep)) + ".");
      scheme += Lower(rest[i]);
    }
    if (scheme == "https") {
      url.https = true;
    } else if (scheme != "http") {
      return Fail("Unsupported scheme " + Quoted(scheme) + ": only http:// and https:// URLs can be fetched.");
    }
    rest.remove_prefix(sep + 3);
  } else if (rest.starts_with("//")) {
    rest.remove_prefix(2);
  }

  std::size_t end = rest.find_first_of("/?#");
  std::string_view authority = rest.substr(0, end);
  std::string_view path = end == std::string_view::npos ? std::string_view{} : rest.substr(end);
  if (std::size_t hash = path.find('#'); hash != std::string_view::npos) path = path.substr(0, hash);

  // The URL as typed, with "user:password@" cut out when there is one.
  std::string given(text);
  if (std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
    url.hadUserInfo = true;
    given.erase(static_cast<std::size_t>(authority.data() - text.data()), at + 1);
    authority.remove_prefix(at + 1);
  }
  const std::size_t colon = authority.find(':');
  std::string_view host = authority.substr(0, colon);
  if (host.empty()) return Fail("The URL names no host.");
  if (host.size() > kMaxHostLength) {
    return Fail("The host name is longer than " + std::to_string(kMaxHostLength) + " characters.");
  }
  for (char c : host) {
    if (!IsHostChar(c)) return Fail("Invalid host name " + Quoted(host) + ".");
  }
  url.port = url.https ? kHttpsPort : kHttpPort;
  const uint16_t defaultPort = url.port;
  if (colon != std::string_view::npos) {
    std::string_view portText = authority.substr(colon + 1);
    if (!portText.empty()) {
      unsigned value = 0;
      auto [ptr, ec] = std::from_chars(portText.data(), portText.data() + portText.size(), value);
      if (ec != std::errc{} || ptr != portText.data() + portText.size() || value == 0 || value > 65535) {
        return Fail("Invalid port " + Quoted(portText) + " in the URL: a port is a number from 1 to 65535.");
      }
      url.port = static_cast<uint16_t>(value);
    }
  }

  url.host.assign(host);
  url.path = path.empty() ? "/" : (path.front() == '/' ? "" : "/") + EncodePath(path);
  url.hostHeader = url.host;
  if (url.port != defaultPort) url.hostHeader += ":" + std::to_string(url.port);
  url.display = url.hostHeader + url.path;
  url.given = std::move(given);
  url.ok = true;
  return url;
}

}  // namespace tralbex
