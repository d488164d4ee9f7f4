// tralbex-cli ldap: the LDAP page's search from a shell. Prints the results list as tab-separated
// rows under its column headers, the match count, the referral hosts and the final status text.
#include <memory>
#include <string>

#include "cli/json_out.h"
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

Json EntryJson(const CMsgSearchResponse& entry) {
  Json attributes = Json::object();
  for (const CAttribute& a : entry.Attributes()) {
    Json& values = attributes[JsonText(a.Type())];
    if (!values.is_array()) values = Json::array();
    for (const std::string& v : a.Values()) values.push_back(JsonText(v));
  }
  return {{"dn", JsonText(entry.ObjectName())}, {"attributes", std::move(attributes)}};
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
  JsonReport report("ldap");
  CallbackPage page([&](unsigned message, uintptr_t wParam, intptr_t lParam) -> intptr_t {
    const auto change = form.Handle(message, wParam, lParam, live, state.load() == Running);
    if (change.status) status.SetText(form.status());
    // The document's row is the entry the form's row came from, every value of every attribute.
    if (change.rowAdded && context.json && live) {
      if (const CMsgSearchResponse* entry = live->Entry(form.matchCount() - 1)) report.rows.push_back(EntryJson(*entry));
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
  env.resultShown = [&] { return form.resultShown(); };
  LdapOutcome outcome = LdapOutcome::kFailed;
  const int exitStatus = RunCommand(state, [&] {
    outcome = RunLdapWorker(job, env);
    return static_cast<int>(outcome == LdapOutcome::kCompleted ? kExitOk : kExitFailed);
  });

  if (context.json) {
    report.inputs["server"] = JsonText(server);
    report.inputs["base"] = JsonText(base);
    report.inputs["field"] = JsonText(field);
    report.inputs["attribute"] = JsonText(job.attribute);
    report.inputs["operator"] = JsonText(op);
    report.inputs["text"] = JsonText(options.text);
    report.summary["matches"] = form.matchCount();
    report.summary["referral_hosts"] = Json::array();
    for (const auto& host : form.referralHosts()) report.summary["referral_hosts"].push_back(JsonText(host));
    report.summary["status"] = JsonLines(status.Text(), true);
    return report.Finish(exitStatus, exitStatus == kExitOk ? "" : JsonLines(status.Text(), true));
  }
  const LdapReport& rows = form.report();
  std::string out;
  for (std::size_t c = 0; c < rows.Columns().size(); ++c) out += (c ? "\t" : "") + CellText(rows.Columns()[c]);
  out += "\n";
  for (std::size_t r = 0; r < rows.Rows().size(); ++r) {
    for (std::size_t c = 0; c < rows.Columns().size(); ++c) out += (c ? "\t" : "") + CellText(rows.Cell(r, c));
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
  command.json = true;
  command.run = [options](Context& context) { return RunLdap(*options, context); };
}

}  // namespace tralbex::cli
