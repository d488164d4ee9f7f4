// The LDAP tool's engine side: the field and result-code texts, the results table (fixed columns
// plus a "* " column per other attribute, sortable by the fixed ones) and the worker that connects,
// binds, searches and unbinds. The page and tralbex-cli are two front ends of the same pieces.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "ldap/ldap_connection.h"
#include "net/sinks.h"

namespace tralbex {

inline constexpr unsigned short kLdapPort = 389;
// Longest server, text, attribute and operator a job carries.
inline constexpr std::size_t kLdapJobFieldMax = 255;
// A row record keeps at most this many characters per field.
inline constexpr std::size_t kLdapRecordFieldMax = 254;
// Headers of the fixed columns, and the attribute that fills each.
inline constexpr int kLdapFixedColumns = 7;
inline constexpr const char* kLdapFixedAttributes[kLdapFixedColumns] = {"cn", "mail", "c", "st", "l", "o", "ou"};

// The operators of the page's operator list, in its order.
inline constexpr const char* kLdapOperators[] = {"contains", "is", "is like", "begins with",
                                                 "ends with", "isn't", "doesn't contain"};
// The fields of the page's field list, in its order.
inline constexpr const char* kLdapFields[] = {"Full Name", "Last Name", "First Name", "Organization", "Division",
                                              "City", "State", "Country", "Mail"};

// The attribute a field name stands for ("Last Name" -> "sn", ...); compared ignoring case; any
// other text is sent as typed.
std::string FieldToAttribute(std::string_view field);

// The text shown for a non-zero LDAP result code ("Search Range Too Broad(0x04)." ...); empty for 0.
std::string LdapResultText(int code);

// The text shown for a result code followed by the server's diagnostic message, when it sent one.
std::string LdapResultLine(int code, std::string_view diagnostic);

// The server entry of a referral URL: the text after its seven-character scheme prefix ("ldap://"),
// up to the first "/", without ":389"; another port stays as "host:port", which the worker
// connects to. Empty when the URL is shorter or names no host.
std::string ReferralHost(std::string_view url);

// The fixed column headers, from the string table.
std::array<std::string, kLdapFixedColumns> LdapFixedHeaders();

// The results table of the LDAP page.
class LdapReport {
 public:
  struct Row {
    std::vector<std::string> cells;                      // one per column (shorter rows read as empty)
    std::array<std::string, kLdapFixedColumns> record;   // the fixed fields, what sorting compares
  };

  // newestFirst: each entry's row goes in at the top (the page); else at the bottom (the CLI).
  explicit LdapReport(bool newestFirst = true);

  // Adds the row of one entry: "unknown" in column 0 until a "cn" fills it, the first value of each
  // attribute in its fixed column when its type matches exactly, else in the "* TYPE" column, made
  // after the last column when new. Returns false (nothing added) for an entry without attributes.
  // `addedColumns` receives the headers of the columns this entry created.
  bool AddEntry(const CMsgSearchResponse& entry, std::vector<std::string>* addedColumns = nullptr);
  // Sorts the rows on fixed column `column` ignoring case. Ascending unless the column is the one
  // sorted last and the toggle is clear; the toggle flips at every call. Columns 7 and later leave
  // the order as it is.
  void Sort(int column);
  // Empties the rows and drops every added column; the sort state stays.
  void Clear();

  const std::vector<std::string>& Columns() const { return columns_; }
  const std::vector<Row>& Rows() const { return rows_; }
  std::string Cell(std::size_t row, std::size_t column) const;
  // True when the last sort was ascending.
  bool LastSortAscending() const { return lastAscending_; }

 private:
  bool newestFirst_;
  std::vector<std::string> columns_;
  std::vector<Row> rows_;
  int lastSortColumn_ = 0;
  bool sortToggle_ = false;
  bool lastAscending_ = true;
};

// What one run of the worker needs.
struct LdapJob {
  std::string server;     // host name or dotted address, optionally ":port" (already through CleanHostName)
  std::string text;       // the search text
  std::string attribute;  // the attribute (FieldToAttribute of the field)
  std::string op;         // the operator
  unsigned short port = kLdapPort;
  unsigned timeoutMs = kLdapTimeoutMs;  // connect, each send, each wait for reply data
};

// Where the worker reports. `page` receives the connection's notifications and WM_TOOL_NOTIFY1 with
// 0, 0 when the run state changes. `searchRoot` is read once, just before the search. `connection`
// is told the live connection (and nullptr on every way out). `resultShown` tells whether the page
// has shown a result code's text, which the worker must then not overwrite.
struct LdapWorkerEnv {
  PageWindow* page = nullptr;
  StatusWindow* status = nullptr;
  RunState* state = nullptr;
  std::function<std::string()> searchRoot;
  std::function<void(LDAPConnection*)> connection;
  std::function<bool()> resultShown;
};

// How a run ended.
enum class LdapOutcome { kCompleted, kCancelled, kFailed };

// Runs one search from start to end on the calling thread: resolve, connect, bind, search,
// unbind, with the status texts of each step. Sets RunState Running at the start and Idle at the end.
LdapOutcome RunLdapWorker(const LdapJob& job, LdapWorkerEnv& env);

}  // namespace tralbex
