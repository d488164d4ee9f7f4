#include "http/cli/response_json.h"

#include <cctype>
#include <string>

namespace tralbex::cli {

// The response's header fields by lower-case name (a repeated field's values joined with ", "), and
// the body after the blank line that ends the header.
void SplitHttpResponse(std::string_view response, Json& headers, std::string_view& body) {
  headers = Json::object();
  std::size_t end = response.find("\r\n\r\n");
  std::size_t bodyAt = end == std::string_view::npos ? std::string_view::npos : end + 4;
  if (const std::size_t lf = response.find("\n\n"); lf != std::string_view::npos && lf < end) {
    end = lf;
    bodyAt = lf + 2;
  }
  body = bodyAt == std::string_view::npos ? std::string_view() : response.substr(bodyAt);
  std::string_view header = response.substr(0, end);
  bool first = true;  // the status line
  while (!header.empty()) {
    const std::size_t nl = header.find('\n');
    std::string_view line = header.substr(0, nl);
    header = nl == std::string_view::npos ? std::string_view() : header.substr(nl + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (first) {
      first = false;
      continue;
    }
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    std::string name(line.substr(0, colon));
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
    const std::string key = JsonText(name);
    if (headers.contains(key))
      headers[key] = headers[key].get<std::string>() + ", " + JsonText(value);
    else
      headers[key] = JsonText(value);
  }
}

}  // namespace tralbex::cli
