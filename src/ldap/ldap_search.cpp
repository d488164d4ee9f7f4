#include "ldap/ldap_search.h"

#include <netinet/in.h>
#include <strings.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "net/errors.h"
#include "net/output.h"
#include "net/resolve.h"
#include "net/socket_wait.h"
#include "net/texts.h"

namespace tralbex {

namespace {

constexpr unsigned kTextResolving = 16300;
constexpr unsigned kTextResolveFailed = 16301;
constexpr unsigned kTextNoAddress = 16302;
constexpr unsigned kTextInvalidAddress = 16303;
constexpr unsigned kTextSending = 16304;
constexpr unsigned kTextSocketFailed = 16305;
constexpr unsigned kTextConnectFailed = 16306;
constexpr unsigned kTextBindFailed = 16307;
constexpr unsigned kTextSearchFailed = 16308;
constexpr unsigned kTextCancelled = 16309;
constexpr unsigned kTextCompleted = 16310;
constexpr unsigned kTextFirstHeader = 16320;
constexpr unsigned kTextUnknown = 16330;
constexpr unsigned kTextExtraColumnPrefix = 16331;
constexpr unsigned kTextBindFailedBecause = 16340;
constexpr unsigned kTextSearchFailedBecause = 16341;
constexpr unsigned kTextNoAnswer = 16342;
constexpr unsigned kTextClosed = 16343;
constexpr unsigned kTextMalformed = 16344;
constexpr unsigned kTextTooLarge = 16345;
constexpr unsigned kTextDisconnected = 16346;

// Result codes that have a text of their own, and the text's number.
struct ResultText {
  int code;
  unsigned text;
};
constexpr ResultText kResultTexts[] = {
    {1, 16400},  {2, 16401},  {3, 16402},  {4, 16403},  {5, 16404},  {6, 16405},  {7, 16406},
    {8, 16407},  {9, 16408},  {10, 16436}, {12, 16409}, {16, 16410}, {17, 16411}, {18, 16412}, {19, 16413},
    {20, 16414}, {21, 16415}, {32, 16416}, {33, 16417}, {34, 16418}, {35, 16419}, {36, 16420},
    {48, 16421}, {49, 16422}, {50, 16423}, {51, 16424}, {52, 16425}, {53, 16426}, {54, 16427},
    {64, 16428}, {65, 16429}, {66, 16430}, {67, 16431}, {68, 16432}, {69, 16433}, {80, 16434},
};
constexpr unsigned kTextUnknownResult = 16435;

// Fills the first printf-style insert ("%s" or "%02x") of one of our own templates.
std::string FillPrintfInsert(const std::string& tmpl, std::string_view insert, std::string_view conversion) {
  std::string out = tmpl;
  std::size_t at = out.find(conversion);
  if (at != std::string::npos) out.replace(at, conversion.size(), insert);
  return out;
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

bool LessIgnoringCase(const std::string& a, const std::string& b) {
  return strcasecmp(a.c_str(), b.c_str()) < 0;
}

void SetStatus(LdapWorkerEnv& env, std::string_view text) {
  if (env.status) env.status->SetText(text);
}

// "25" or "0.3": the time-out as the user would say it.
std::string SecondsText(unsigned ms) {
  if (ms % 1000 == 0) return std::to_string(ms / 1000);
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", ms / 1000.0);
  return text;
}

// What went wrong with a bind or search in words, with the error number after them; empty when
// only the number is known.
std::string FailureReason(const LDAPConnection& connection, const std::string& server, unsigned timeoutMs) {
  switch (connection.Failure()) {
    case LdapFailure::kTimedOut:
      return FormatText(kTextNoAnswer, {Arg(server), Arg(SecondsText(timeoutMs)), Arg(static_cast<unsigned>(kErrTimedOut))});
    case LdapFailure::kClosed:
      return FormatText(kTextClosed, {Arg(server), Arg(static_cast<unsigned>(GetLastNetError()))});
    case LdapFailure::kMalformed:
      return FormatText(kTextMalformed, {Arg(MakePrintable(connection.FailureDetail()))});
    case LdapFailure::kTooLarge:
      return FormatText(kTextTooLarge, {Arg(connection.FailureDetail())});
    case LdapFailure::kDisconnected:
      return FormatText(kTextDisconnected, {Arg(server), Arg(MakePrintable(connection.FailureDetail()))});
    case LdapFailure::kNone:
    case LdapFailure::kSocket:
      break;
  }
  return {};
}

// The "host:port" a referral adds to the server list: the host, and the port when one is given.
bool SplitServerPort(std::string& server, unsigned short& port) {
  const std::size_t colon = server.rfind(':');
  if (colon == std::string::npos || server.find(':') != colon) return true;
  const std::string digits = server.substr(colon + 1);
  if (digits.empty() || digits.size() > 5 || digits.find_first_not_of("0123456789") != std::string::npos) return false;
  const unsigned long value = std::stoul(digits);
  if (value == 0 || value > 65535) return false;
  port = static_cast<unsigned short>(value);
  server.erase(colon);
  return true;
}

void NotifyRunState(LdapWorkerEnv& env) {
  if (env.page) env.page->Send(WM_TOOL_NOTIFY1, 0, 0);
}

}  // namespace

std::string FieldToAttribute(std::string_view field) {
  struct Mapping {
    const char* field;
    const char* attribute;
  };
  static constexpr Mapping kMappings[] = {
      {"city", "l"},         {"e-mail", "mail"}, {"first name", "givenName"}, {"last name", "sn"},
      {"full name", "cn"},   {"organization", "o"}, {"division", "ou"},
  };
  for (const auto& m : kMappings)
    if (EqualsIgnoringCase(field, m.field)) return m.attribute;
  return std::string(field);
}

std::string LdapResultText(int code) {
  if (code == 0) return {};
  unsigned id = kTextUnknownResult;
  for (const auto& r : kResultTexts)
    if (r.code == code) id = r.text;
  char hex[16];
  std::snprintf(hex, sizeof hex, "%02x", static_cast<unsigned>(code));
  return FillPrintfInsert(LoadText(id), hex, "%02x");
}

std::string ReferralHost(std::string_view url) {
  constexpr std::size_t kSchemeLength = 7;  // "ldap://"
  if (url.size() <= kSchemeLength) return {};
  std::string_view rest = url.substr(kSchemeLength);
  rest = rest.substr(0, rest.find('/'));
  // The port of the default is left out; another one stays, as "host:port", which the worker reads.
  if (rest.ends_with(":389")) rest.remove_suffix(4);
  return std::string(rest);
}

std::string LdapResultLine(int code, std::string_view diagnostic) {
  std::string line = LdapResultText(code);
  while (!diagnostic.empty() && (diagnostic.back() == '\n' || diagnostic.back() == '\r' || diagnostic.back() == ' '))
    diagnostic.remove_suffix(1);
  if (!line.empty() && !diagnostic.empty()) line += " " + MakePrintable(diagnostic);
  return line;
}

std::array<std::string, kLdapFixedColumns> LdapFixedHeaders() {
  std::array<std::string, kLdapFixedColumns> headers;
  for (int i = 0; i < kLdapFixedColumns; ++i) headers[static_cast<std::size_t>(i)] = LoadText(kTextFirstHeader + i);
  return headers;
}

// --- LdapReport -------------------------------------------------------------------------------------

LdapReport::LdapReport(bool newestFirst) : newestFirst_(newestFirst) {
  for (auto& h : LdapFixedHeaders()) columns_.push_back(h);
}

std::string LdapReport::Cell(std::size_t row, std::size_t column) const {
  if (row >= rows_.size() || column >= rows_[row].cells.size()) return {};
  return rows_[row].cells[column];
}

bool LdapReport::AddEntry(const CMsgSearchResponse& entry, std::vector<std::string>* addedColumns) {
  if (entry.Attributes().empty()) return false;
  Row row;
  row.cells.assign(columns_.size(), std::string());
  row.cells[0] = LoadText(kTextUnknown);
  const std::string prefix = LoadText(kTextExtraColumnPrefix);
  for (const CAttribute& attribute : entry.Attributes()) {
    const std::string* first = attribute.ValueAt(0);
    const std::string value = first ? *first : std::string();
    // Fixed columns match the type exactly, letter case included: "CN" gets a column of its own.
    int fixed = -1;
    for (int i = 0; i < kLdapFixedColumns; ++i)
      if (attribute.Type() == kLdapFixedAttributes[i]) fixed = i;
    if (fixed >= 0) {
      row.cells[static_cast<std::size_t>(fixed)] = value;
      row.record[static_cast<std::size_t>(fixed)] = value.substr(0, kLdapRecordFieldMax);
      continue;
    }
    const std::string header = prefix + attribute.Type();
    auto it = std::find(columns_.begin(), columns_.end(), header);
    std::size_t column = static_cast<std::size_t>(it - columns_.begin());
    if (it == columns_.end()) {
      columns_.push_back(header);
      row.cells.resize(columns_.size());
      if (addedColumns) addedColumns->push_back(header);
    }
    row.cells[column] = value;
  }
  if (newestFirst_) {
    rows_.insert(rows_.begin(), std::move(row));
  } else {
    rows_.push_back(std::move(row));
  }
  return true;
}

void LdapReport::Sort(int column) {
  const bool ascending = lastSortColumn_ != column || sortToggle_;
  if (column >= 0 && column < kLdapFixedColumns) {
    const auto c = static_cast<std::size_t>(column);
    std::stable_sort(rows_.begin(), rows_.end(), [&](const Row& a, const Row& b) {
      return ascending ? LessIgnoringCase(a.record[c], b.record[c]) : LessIgnoringCase(b.record[c], a.record[c]);
    });
  }
  lastAscending_ = ascending;
  lastSortColumn_ = column;
  sortToggle_ = !sortToggle_;
}

void LdapReport::Clear() {
  rows_.clear();
  columns_.resize(kLdapFixedColumns);
}

// --- the worker -------------------------------------------------------------------------------------

LdapOutcome RunLdapWorker(const LdapJob& job, LdapWorkerEnv& env) {
  RunState& state = *env.state;
  // The page sets Running before it starts the worker; a stop pressed in between must not be lost.
  int idle = Idle;
  state.compare_exchange_strong(idle, Running);
  SetLastNetError(0);
  NotifyRunState(env);

  LDAPConnection connection(env.page);
  if (env.connection) env.connection(&connection);
  connection.SetCancelFlag(&state);
  connection.SetTimeout(job.timeoutMs);
  auto finish = [&](LdapOutcome outcome) {
    if (env.connection) env.connection(nullptr);
    state.store(Idle);
    NotifyRunState(env);
    return outcome;
  };

  std::string server = job.server.substr(0, kLdapJobFieldMax);
  unsigned short port = job.port;
  if (!SplitServerPort(server, port)) {
    SetStatus(env, FillPrintfInsert(LoadText(kTextResolveFailed), server, "%s"));
    return finish(LdapOutcome::kFailed);
  }
  uint32_t address = 0;
  if (!ParseDottedAddress(server, address)) {
    SetStatus(env, FormatText(kTextResolving, {Arg(server)}));
    int error = 0;
    if (!ResolveName(server, address, error)) {
      SetStatus(env, FillPrintfInsert(LoadText(error == kErrNoAddress ? kTextNoAddress : kTextResolveFailed), server,
                                      "%s"));
      return finish(LdapOutcome::kFailed);
    }
    uint32_t check = 0;
    if (!ParseDottedAddress(FormatAddress(address), check)) {
      SetStatus(env, FormatText(kTextInvalidAddress, {Arg(server), Arg(FormatAddress(address))}));
      return finish(LdapOutcome::kFailed);
    }
  }
  SetStatus(env, FormatText(kTextSending, {Arg(FormatAddress(address))}));

  auto resultShown = [&] { return env.resultShown && env.resultShown(); };
  auto stopped = [&] { return state.load() != Running; };
  bool errorShown = false;
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  to.sin_addr.s_addr = address;
  bool created = false;
  Socket socket;
  if (!stopped()) socket = ConnectCancellable(to, job.timeoutMs, &state, false, &created);
  if (!socket) {
    if (!stopped()) {
      SetStatus(env, FormatText(created ? kTextConnectFailed : kTextSocketFailed,
                                {Arg(static_cast<unsigned>(GetLastNetError()))}));
      errorShown = true;
    }
  } else {
    connection.SetSocket(socket.get());
    if (!connection.Bind("", "")) {
      // A stop while waiting for the answer is not a failure of the server; a refusal it explained
      // with a result code is already on show.
      if (!stopped() && !resultShown()) {
        const std::string reason = FailureReason(connection, server, job.timeoutMs);
        SetStatus(env, reason.empty() ? FormatText(kTextBindFailed, {Arg(static_cast<unsigned>(GetLastNetError()))})
                                      : FormatText(kTextBindFailedBecause, {Arg(reason)}));
      }
      errorShown = !stopped() || resultShown();
    } else {
      const std::string base = env.searchRoot ? env.searchRoot() : std::string();
      if (!connection.Search(job.text.substr(0, kLdapJobFieldMax), job.attribute.substr(0, kLdapJobFieldMax),
                             job.op.substr(0, kLdapJobFieldMax), base)) {
        if (!stopped() && !resultShown()) {
          const std::string reason = FailureReason(connection, server, job.timeoutMs);
          SetStatus(env, reason.empty()
                             ? FormatText(kTextSearchFailed, {Arg(static_cast<unsigned>(GetLastNetError()))})
                             : FormatText(kTextSearchFailedBecause, {Arg(reason)}));
        }
        errorShown = !stopped() || resultShown();
      }
      connection.Unbind();
    }
    socket.Close();
  }

  if (errorShown) return finish(LdapOutcome::kFailed);
  if (resultShown()) return finish(LdapOutcome::kCompleted);  // its text stays on show
  if (stopped()) {
    SetStatus(env, LoadText(kTextCancelled));
    return finish(LdapOutcome::kCancelled);
  }
  SetStatus(env, LoadText(kTextCompleted));
  return finish(LdapOutcome::kCompleted);
}

}  // namespace tralbex
