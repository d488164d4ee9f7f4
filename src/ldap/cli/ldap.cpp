// tralbex-cli ldap: the LDAP page's search from a shell. Prints the results list as tab-separated
// rows under its column headers, the match count, the referral hosts and the final status text.
#include <strings.h>

#include <memory>
#include <string>

#include "cli/registry.h"
#include "cli/run.h"
#include "ldap/ldap_search.h"
#include "net/output.h"
#include "net/texts.h"

namespace tralbex::cli {

namespace {

constexpr unsigned kTextMatches = 16311;
constexpr unsigned kTextReferralCaption = 16314;
constexpr const char* kSection = "LDAP";

struct LdapOptions {
  std::string text;
  std::string server;
  std::string base;
  bool baseGiven = false;
  std::string field;
  std::string op;
};

// Cells go out one per tab-separated field: a tab or line break inside a value would break the row.
std::string CellText(std::string value) {
  for (char& ch : value)
    if (ch == '\t' || ch == '\r' || ch == '\n') ch = ' ';
  return value;
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

int RunLdap(const LdapOptions& options, Context& context) {
  SettingsStore* settings = context.settings;
  auto read = [&](std::string_view name, std::string_view def) {
    return settings ? settings->ReadTextSetting(kSection, name, def) : std::string(def);
  };
  // The page's defaults: the newest server of its history, the root stored for that server, the
  // field and operator of its last search.
  std::string server = CleanHostName(options.server.empty() ? read("Server0", "") : options.server);
  if (server.empty()) return UsageError("ldap", "no server given (--server)");
  const std::string base = options.baseGiven ? options.base : read(server, "");
  const std::string field = options.field.empty() ? read("LastOperField", kLdapFields[0]) : options.field;
  std::string op = options.op.empty() ? read("LastOperType", kLdapOperators[0]) : options.op;
  bool known = false;
  for (const char* o : kLdapOperators) {
    if (EqualsIgnoringCase(op, o)) {
      op = o;
      known = true;
    }
  }
  if (!known) return UsageError("ldap", "unknown operator \"" + op + "\"");

  LdapReport report(false);
  StringStatus status;
  RunState state{Idle};
  bool resultShown = false;
  LDAPConnection* live = nullptr;
  std::vector<std::string> referralHosts;
  int matches = 0;
  CallbackPage page([&](unsigned message, uintptr_t wParam, intptr_t lParam) -> intptr_t {
    if (message == WM_LDAP_RESULT && wParam != 0) {
      status.SetText(LdapResultText(static_cast<int>(wParam)));
      resultShown = true;
    } else if (message == WM_TOOL_NOTIFY1 && live && (lParam & 0xFFFF) == kOpSearchResultEntry &&
               state.load() == Running) {
      matches = static_cast<int>(wParam);
      if (const CMsgSearchResponse* entry = live->Entry(static_cast<int>(wParam) - 1)) report.AddEntry(*entry);
    } else if (message == WM_TOOL_NOTIFY0 && live && (lParam & 0xFFFF) == kLdapKindSearch) {
      for (int i = 0; i < live->ReferenceCount(); ++i) {
        for (const std::string& url : LDAPConnection::ReferenceUrls(live->Reference(i))) {
          const std::string host = ReferralHost(url);
          bool seen = host.empty();
          for (const auto& h : referralHosts) seen = seen || EqualsIgnoringCase(h, host);
          if (!seen) referralHosts.push_back(host);
        }
      }
    }
    return 0;
  });

  LdapJob job{server, options.text, FieldToAttribute(field), op};
  LdapWorkerEnv env;
  env.page = &page;
  env.status = &status;
  env.state = &state;
  env.searchRoot = [&] { return base; };
  env.connection = [&](LDAPConnection* c) { live = c; };
  env.resultShown = [&] { return resultShown; };
  LdapOutcome outcome = LdapOutcome::kFailed;
  const int exitStatus = RunCommand(state, [&] {
    outcome = RunLdapWorker(job, env);
    return static_cast<int>(outcome == LdapOutcome::kCompleted ? kExitOk : kExitFailed);
  });

  std::string out;
  for (std::size_t c = 0; c < report.Columns().size(); ++c) out += (c ? "\t" : "") + report.Columns()[c];
  out += "\n";
  for (std::size_t r = 0; r < report.Rows().size(); ++r) {
    for (std::size_t c = 0; c < report.Columns().size(); ++c) out += (c ? "\t" : "") + CellText(report.Cell(r, c));
    out += "\n";
  }
  if (matches > 0) out += FormatText(kTextMatches, {Arg(static_cast<long>(matches))});
  for (const auto& host : referralHosts) out += LoadText(kTextReferralCaption) + ": " + host + "\n";
  out += status.Text() + "\n";
  context.print(out);
  return exitStatus;
}

}  // namespace

void RegisterLdapCommand(Registry& registry) {
  Command& command = registry.Add("ldap", "Search a directory server for people through LDAP");
  auto options = std::make_shared<LdapOptions>();
  command.Positional("TEXT", options->text, "Text to search for").Required();
  command.Option("--server", options->server, "Directory server (default: the page's last server)");
  // An empty --base searches from the top, which differs from leaving it out.
  command.Option("--base", options->base, "Search root (default: the root stored for the server)")
      .Given(&options->baseGiven);
  command.Option("--field", options->field,
                 "Field: Full Name, Last Name, First Name, Organization, Division, City, State, Country, "
                 "Mail, or an attribute name");
  command.Option("--operator", options->op, "contains, is, is like, begins with, ends with, isn't, doesn't contain");
  command.run = [options](Context& context) { return RunLdap(*options, context); };
}

}  // namespace tralbex::cli
