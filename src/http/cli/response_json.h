// The response of `tralbex-cli http --json` taken apart: header fields and body, from the bytes as the
// server sent them.
#pragma once

#include <string_view>

#include "cli/json_out.h"

namespace tralbex::cli {

// `headers` becomes an object of the header's fields by lower-case name (a repeated field's values joined
// with ", ", blanks around a value dropped; the status line and lines without a colon are skipped);
// `body` is what follows the blank line that ends the header (empty when the header never ended).
// Lines may end in CR LF or LF.
void SplitHttpResponse(std::string_view response, Json& headers, std::string_view& body);

}  // namespace tralbex::cli
