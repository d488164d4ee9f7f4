#include "ldap/ldap_search.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "net/errors.h"
#include "net/escape.h"
#include "net/output.h"
#include "net/resolve.h"
#include "net/socket_wait.h"
#include "net/string_util.h"
#include "net/text_ids.h"
#include "net/texts.h"

namespace tralbex {

namespace {

// Result codes that have a text of their own, and that text.
struct ResultText {
  int code;
  unsigned text;
};
constexpr ResultText kResultTexts[] = {
    {1, text_id::kLdapResultOperationsError},
    {2, text_id::kLdapResultProtocolError},
    {3, text_id::kLdapResultTimeLimit},
    {4, text_id::kLdapResultSizeLimit},
    {5, text_id::kLdapResultCompareFalse},
    {6, text_id::kLdapResultCompareTrue},
    {7, text_id::kLdapResultAuthMethodNotSupported},
    {8, text_id::kLdapResultStrongAuthRequired},
    {9, text_id::kLdapResultPartialResults},
    {10, text_id::kLdapResultReferral},
    {12, text_id::kLdapResultCriticalExtension},
    {16, text_id::kLdapResultNoSuchAttribute},
    {17, text_id::kLdapResultUndefinedType},
    {18, text_id::kLdapResultInappropriateMatching},
    {19, text_id::kLdapResultConstraintViolation},
    {20, text_id::kLdapResultValueExists},
    {21, text_id::kLdapResultInvalidSyntax},
    {32, text_id::kLdapResultNoSuchObject},
    {33, text_id::kLdapResultAliasProblem},
    {34, text_id::kLdapResultInvalidDnSyntax},
    {35, text_id::kLdapResultIsLeaf},
    {36, text_id::kLdapResultAliasDerefProblem},
    {48, text_id::kLdapResultInappropriateAuth},
    {49, text_id::kLdapResultInvalidCredentials},
    {50, text_id::kLdapResultInsufficientRights},
    {51, text_id::kLdapResultBusy},
    {52, text_id::kLdapResultUnavailable},
    {53, text_id::kLdapResultUnwilling},
    {54, text_id::kLdapResultLoopDetect},
    {64, text_id::kLdapResultNamingViolation},
    {65, text_id::kLdapResultObjectClassViolation},
    {66, text_id::kLdapResultNotAllowedOnNonLeaf},
    {67, text_id::kLdapResultNotAllowedOnRdn},
    {68, text_id::kLdapResultAlreadyExists},
    {69, text_id::kLdapResultNoObjectClassMods},
    {80, text_id::kLdapResultOther},
};

// Fills the first printf-style insert ("%s" or "%02x") of one of our own templates.
std::string FillPrintfInsert(const std::string& tmpl, std::string_view insert, std::string_view conversion) {
  std::string out = tmpl;
  std::size_t at = out.find(conversion);
  if (at != std::string::npos) out.replace(at, conversion.size(), insert);
  return out;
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
      return FormatText(text_id::kLdapNoAnswer,
                        {Arg(server), Arg(SecondsText(timeoutMs)), Arg(static_cast<unsigned>(kErrTimedOut))});
    case LdapFailure::kClosed:
      return FormatText(text_id::kLdapClosed, {Arg(server), Arg(static_cast<unsigned>(GetLastNetError()))});
    case LdapFailure::kMalformed:
      return FormatText(text_id::kLdapMalformed, {Arg(MakePrintable(connection.FailureDetail()))});
    case LdapFailure::kTooLarge:
      return FormatText(text_id::kLdapTooLarge, {Arg(connection.FailureDetail())});
    case LdapFailure::kDisconnected:
      return FormatText(text_id::kLdapDisconnected, {Arg(server), Arg(MakePrintable(connection.FailureDetail()))});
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
    if (EqualsNoCase(field, m.field)) return m.attribute;
  return std::string(field);
}

std::string LdapResultText(int code) {
  if (code == 0) return {};
  unsigned id = text_id::kLdapResultUnknown;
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
  // The column titles follow each other in the table, in column order.
  for (int i = 0; i < kLdapFixedColumns; ++i)
    headers[static_cast<std::size_t>(i)] = LoadText(text_id::kLdapColumnCommonName + i);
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
  row.cells[0] = LoadText(text_id::kLdapUnknown);
  const std::string prefix = LoadText(text_id::kLdapExtraColumnPrefix);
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
      return ascending ? LessNoCase(a.record[c], b.record[c]) : LessNoCase(b.record[c], a.record[c]);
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
    SetStatus(env, FillPrintfInsert(LoadText(text_id::kLdapResolveFailed), OneLine(server), "%s"));
    return finish(LdapOutcome::kFailed);
  }
  uint32_t address = 0;
  if (!ParseDottedAddress(server, address)) {
    SetStatus(env, FormatText(text_id::kLdapResolving, {Arg(OneLine(server))}));
    int error = 0;
    if (!ResolveName(server, address, error)) {
      const unsigned text = error == kErrNoAddress ? text_id::kLdapNoAddress : text_id::kLdapResolveFailed;
      SetStatus(env, FillPrintfInsert(LoadText(text), OneLine(server), "%s"));
      return finish(LdapOutcome::kFailed);
    }
    uint32_t check = 0;
    if (!ParseDottedAddress(FormatAddress(address), check)) {
      SetStatus(env, FormatText(text_id::kLdapInvalidAddress, {Arg(server), Arg(FormatAddress(address))}));
      return finish(LdapOutcome::kFailed);
    }
  }
  SetStatus(env, FormatText(text_id::kLdapSending, {Arg(FormatAddress(address))}));

  auto resultShown = [&] { return env.resultShown && env.resultShown(); };
  auto stopped = [&] { return state.load() != Running; };
  bool errorShown = false;
  // A failed bind or search. A stop while waiting for the answer is not a failure of the server; a
  // refusal it explained with a result code is already on show.
  auto showFailure = [&](unsigned plainText, unsigned reasonText) {
    if (!stopped() && !resultShown()) {
      const std::string reason = FailureReason(connection, server, job.timeoutMs);
      SetStatus(env, reason.empty() ? FormatText(plainText, {Arg(static_cast<unsigned>(GetLastNetError()))})
                                    : FormatText(reasonText, {Arg(reason)}));
    }
    errorShown = !stopped() || resultShown();
  };
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  to.sin_addr.s_addr = address;
  bool created = false;
  Socket socket;
  if (!stopped()) socket = ConnectCancellable(to, job.timeoutMs, &state, false, &created);
  if (!socket) {
    if (!stopped()) {
      SetStatus(env, FormatText(created ? text_id::kLdapConnectFailed : text_id::kLdapSocketFailed,
                                {Arg(static_cast<unsigned>(GetLastNetError()))}));
      errorShown = true;
    }
  } else {
    connection.SetSocket(socket.get());
    if (!connection.Bind("", "")) {
      showFailure(text_id::kLdapBindFailed, text_id::kLdapBindFailedBecause);
    } else {
      const std::string base = env.searchRoot ? env.searchRoot() : std::string();
      if (!connection.Search(job.text.substr(0, kLdapJobFieldMax), job.attribute.substr(0, kLdapJobFieldMax),
                             job.op.substr(0, kLdapJobFieldMax), base))
        showFailure(text_id::kLdapSearchFailed, text_id::kLdapSearchFailedBecause);
      connection.Unbind();
    }
    socket.Close();
  }

  if (errorShown) return finish(LdapOutcome::kFailed);
  if (resultShown()) return finish(LdapOutcome::kCompleted);  // its text stays on show
  if (stopped()) {
    SetStatus(env, LoadText(text_id::kLdapCancelled));
    return finish(LdapOutcome::kCancelled);
  }
  SetStatus(env, LoadText(text_id::kLdapCompleted));
  return finish(LdapOutcome::kCompleted);
}

}  // namespace tralbex
