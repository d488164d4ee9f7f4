// The LDAP tool's kit shared by the page and tralbex-cli, free of Qt: its settings with load, save and
// clamp, the typed notifications of the connection, the run's title and end lines, and the search
// form (status, match counter, rows, referral hosts) as the notifications fill it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "ldap/ldap_search.h"
#include "net/settings.h"

namespace tralbex {

inline constexpr const char* kLdapSection = "LDAP";
inline constexpr const char* kLdapServerPrefix = "Server";

// What the tool keeps between runs (section "LDAP"): the field and operator of the last search and,
// read only, the newest server of the history and the search root stored under each server's name.
struct LdapSettings {
  std::string field = kLdapFields[0];
  std::string op = kLdapOperators[0];
  std::string server;  // the newest history entry ("Server0"); empty on a fresh install

  static LdapSettings Load(const SettingsStore& store);
  // Writes field and operator ("LastOperField", "LastOperType").
  void Save(SettingsStore& store) const;
  // A field longer than a job carries is cut; an operator that is not one of the list becomes the
  // first. Returns true when something changed.
  bool Clamp();
};

// The search root stored for `server` (empty when none).
std::string LdapSearchRoot(const SettingsStore& store, std::string_view server);
// The operator of the list that `text` names (ignoring case), in the list's spelling; false when none.
bool FindLdapOperator(std::string_view text, std::string& canonical);

// --- lines -------------------------------------------------------------------------------------------
// The title of a run: "LDAP SERVER: ATTRIBUTE OPERATOR TEXT".
std::string LdapJobTitle(std::string_view server, std::string_view attribute, std::string_view op,
                         std::string_view text);
// The match counter: "Found N matches" (no line end).
std::string LdapMatchesLine(int count);
// The line that reports a referral host: "Referral Received: HOST".
std::string LdapReferralLine(std::string_view host);

// The search form as the notifications fill it, apart from any widget.
class LdapSearchForm {
 public:
  // newestFirst: each row goes in at the top (the page); else at the bottom (the CLI).
  explicit LdapSearchForm(bool newestFirst) : report_(newestFirst) {}

  // What one notification changed.
  struct Change {
    bool status = false;   // status() holds a result text to show
    bool matches = false;  // matches() changed
    bool rowAdded = false; // a row went in (at the top or the bottom, as made)
    std::vector<std::string> addedColumns;
    bool searchFinished = false;
  };

  // The start of a run: the counter, the shown result and the referral hosts are emptied.
  void StartRun();
  // Clear: the rows and the added columns go too.
  void Clear();
  // Handles one notification of the connection; `connection` is the live one (may be null), `running`
  // whether the run state still reads Running (rows arrive only then).
  Change Handle(unsigned message, uintptr_t wParam, intptr_t lParam, const LDAPConnection* connection, bool running);

  const std::string& status() const { return status_; }
  bool resultShown() const { return resultShown_; }
  int matchCount() const { return matches_; }
  std::string matches() const { return matches_ > 0 ? LdapMatchesLine(matches_) : std::string(); }
  // Referral hosts of the last search, in order, each once (ignoring case).
  const std::vector<std::string>& referralHosts() const { return referralHosts_; }
  LdapReport& report() { return report_; }
  const LdapReport& report() const { return report_; }

 private:
  LdapReport report_;
  std::string status_;
  bool resultShown_ = false;
  int matches_ = 0;
  std::vector<std::string> referralHosts_;
};

}  // namespace tralbex
