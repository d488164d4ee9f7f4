#include "ldap/ldap_form.h"

#include "net/string_util.h"
#include "net/text_ids.h"
#include "net/texts.h"

namespace tralbex {

namespace {


// Fills the "%s" inserts of one of our own printf-style templates, in order.
std::string FillStrings(std::string tmpl, std::initializer_list<std::string_view> values) {
  std::size_t at = 0;
  for (std::string_view v : values) {
    at = tmpl.find("%s", at);
    if (at == std::string::npos) break;
    tmpl.replace(at, 2, v);
    at += v.size();
  }
  return tmpl;
}

}  // namespace

// --- settings ---------------------------------------------------------------------------------------

LdapSettings LdapSettings::Load(const SettingsStore& store) {
  LdapSettings s;
  s.field = store.ReadTextSetting(kLdapSection, "LastOperField", kLdapFields[0]);
  s.op = store.ReadTextSetting(kLdapSection, "LastOperType", kLdapOperators[0]);
  s.server = store.ReadTextSetting(kLdapSection, std::string(kLdapServerPrefix) + "0", "");
  return s;
}

void LdapSettings::Save(SettingsStore& store) const {
  store.WriteTextSetting(kLdapSection, "LastOperField", field);
  store.WriteTextSetting(kLdapSection, "LastOperType", op);
}

bool LdapSettings::Clamp() {
  bool changed = false;
  if (field.size() > kLdapJobFieldMax) {
    field.resize(kLdapJobFieldMax);
    changed = true;
  }
  std::string canonical;
  if (!FindLdapOperator(op, canonical)) canonical = kLdapOperators[0];
  if (canonical != op) {
    op = canonical;
    changed = true;
  }
  return changed;
}

std::string LdapSearchRoot(const SettingsStore& store, std::string_view server) {
  if (server.empty()) return {};
  return store.ReadTextSetting(kLdapSection, server, "");
}

bool FindLdapOperator(std::string_view text, std::string& canonical) {
  for (const char* o : kLdapOperators) {
    if (EqualsNoCase(text, o)) {
      canonical = o;
      return true;
    }
  }
  return false;
}

// --- lines ------------------------------------------------------------------------------------------

std::string LdapJobTitle(std::string_view server, std::string_view attribute, std::string_view op,
                         std::string_view text) {
  return FillStrings(LoadText(text_id::kLdapJobTitle), {server, attribute, op, text});
}

std::string LdapMatchesLine(int count) {
  std::string line = FormatText(text_id::kLdapMatches, {Arg(static_cast<long>(count))});
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  return line;
}

std::string LdapReferralLine(std::string_view host) {
  return LoadText(text_id::kLdapReferralCaption) + ": " + std::string(host);
}

// --- the form ---------------------------------------------------------------------------------------

void LdapSearchForm::StartRun() {
  status_.clear();
  resultShown_ = false;
  matches_ = 0;
  referralHosts_.clear();
}

void LdapSearchForm::Clear() {
  report_.Clear();
  matches_ = 0;
}

LdapSearchForm::Change LdapSearchForm::Handle(unsigned message, uintptr_t wParam, intptr_t lParam,
                                              const LDAPConnection* connection, bool running) {
  Change change;
  if (message == WM_LDAP_RESULT) {
    const LdapResultNote note = DecodeLdapResult(wParam, lParam);
    if (note.code == 0) return change;
    status_ = LdapResultLine(note.code, note.diagnostic);
    resultShown_ = true;
    change.status = true;
  } else if (message == WM_TOOL_NOTIFY1) {
    const LdapProcessedNote note = DecodeLdapProcessed(wParam, lParam);
    if (!running || note.operation != kOpSearchResultEntry) return change;
    matches_ = note.entries;
    change.matches = true;
    const CMsgSearchResponse* entry = connection ? connection->Entry(note.entries - 1) : nullptr;
    if (entry) change.rowAdded = report_.AddEntry(*entry, &change.addedColumns);
  } else if (message == WM_TOOL_NOTIFY0) {
    const LdapFinishedNote note = DecodeLdapFinished(wParam, lParam);
    if (note.kind != kLdapKindSearch || !connection) return change;
    change.searchFinished = true;
    for (int i = 0; i < connection->ReferenceCount(); ++i) {
      for (const std::string& url : LDAPConnection::ReferenceUrls(connection->Reference(i))) {
        const std::string host = ReferralHost(url);
        if (host.empty()) continue;
        bool seen = false;
        for (const auto& h : referralHosts_) seen = seen || EqualsNoCase(h, host);
        if (!seen) referralHosts_.push_back(host);
      }
    }
  }
  return change;
}

}  // namespace tralbex
