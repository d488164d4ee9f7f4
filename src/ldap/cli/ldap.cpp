// tralbex-cli ldap: the LDAP page's search from a shell. Prints the results list as tab-separated
// rows under its column headers, the match count, the referral hosts and the final status text.
#include <memory>
#include <string>

#include "cli/registry.h"
#include "cli/run.h"
#include "ldap/ldap_form.h"
#include "ldap/ldap_search.h"
#include "net/output.h"
#include "net/texts.h"

namespace tralbex::cli {

namespace {


struct LdapOptions {
  std::string text;
  std::string server;
  std::string base;
  bool baseGiven = false;
  std::string field;
  std::string op;
};

// Cells go out one per tab-separated field: a tab or line break inside a value would break the row,
// and any other control byte a server sends is shown escaped rather than handed to the terminal.
std::string CellText(std::string value) {
  for (char& ch : value)
    if (ch == '\t' || ch == '\r' || ch == '\n') ch = ' ';
  return MakePrintable(value);
}

int RunLdap(const LdapOptions& options, Context& context) {
  // The page's defaults: the newest server of its history, the root stored for that server, the
  // field and operator of its last search.
  MemorySettingsStore none;
  const SettingsStore& store = context.settings ? *context.settings : none;
  LdapSettings settings = LdapSettings::Load(store);
  settings.Clamp();
  std::string server = CleanHostName(options.server.empty() ? settings.server : options.server);
  if (server.empty()) return UsageError("ldap", "no server given (--server)");
  const std::string base = options.baseGiven ? options.base : LdapSearchRoot(store, server);
  const std::string field = options.field.empty() ? settings.field : options.field;
  std::string op = settings.op;
  if (!options.op.empty() && !FindLdapOperator(options.op, op))
    return UsageError("ldap", "unknown operator \"" + options.op + "\"");

  LdapSearchForm form(false);
  form.StartRun();
  StringStatus status;
  RunState state{Idle};
  LDAPConnection* live = nullptr;
  CallbackPage page([&](unsigned message, uintptr_t wParam, intptr_t lParam) -> intptr_t {
    const auto change = form.Handle(message, wParam, lParam, live, state.load() == Running);
    if (change.status) status.SetText(form.status());
    return 0;
  });

  LdapJob job{server, options.text, FieldToAttribute(field), op};
  LdapWorkerEnv env;
  env.page = &page;
  env.status = &status;
  env.state = &state;
  env.searchRoot = [&] { return base; };
  env.connection = [&](LDAPConnection* c) { live = c; };
  env.resultShown = [&] { return form.resultShown(); };
  LdapOutcome outcome = LdapOutcome::kFailed;
  const int exitStatus = RunCommand(state, [&] {
    outcome = RunLdapWorker(job, env);
    return static_cast<int>(outcome == LdapOutcome::kCompleted ? kExitOk : kExitFailed);
  });

  const LdapReport& report = form.report();
  std::string out;
  for (std::size_t c = 0; c < report.Columns().size(); ++c) out += (c ? "\t" : "") + CellText(report.Columns()[c]);
  out += "\n";
  for (std::size_t r = 0; r < report.Rows().size(); ++r) {
    for (std::size_t c = 0; c < report.Columns().size(); ++c) out += (c ? "\t" : "") + CellText(report.Cell(r, c));
    out += "\n";
  }
  if (form.matchCount() > 0) out += form.matches() + "\n";
  for (const auto& host : form.referralHosts()) out += LdapReferralLine(CellText(host)) + "\n";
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
