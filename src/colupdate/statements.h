// Texts of the ALTER and UPDATE statements and the checks their pieces pass first.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "colupdate/column_list.h"

namespace colupdate {

// Letters, digits and underscores, not beginning with a digit, at most kMaxLineLength characters.
bool IsPlainIdentifier(std::string_view text);

// A type from a closed list (the character, numeric, date/time and binary types the mail server's
// databases share), followed directly by an optional size "(n)" or "(n,m)", then optionally
// UNSIGNED, in any letter case; blanks may lead, trail or separate words. "varchar(30)", "int",
// "double precision", "decimal(10,2)", "int unsigned". Nothing else, so that no type text can carry
// a second clause into the ALTER statement.
bool IsTypeText(std::string_view text);

// A reserved word of SQL or MariaDB, or a word that begins a clause of ALTER TABLE ("drop",
// "change", "modify", "rename" ...), in any letter case. Such a word is refused as a column name.
bool IsReservedWord(std::string_view word);

// An optionally signed decimal number with an optional fraction and exponent; blanks may lead or
// trail. "5", "-1", "0.25", "1e3".
bool IsNumberText(std::string_view text);

// True when the type's first four characters, after leading blanks, are "char" or "varc" in any
// case: its default is written as a quoted string.
bool IsCharacterType(std::string_view type);

// A data source name that cannot add attributes to the connection string "DSN=...": none of
// ";{}[]()=,?*!@\" and no control characters.
bool IsSafeDataSourceName(std::string_view dsn);

// The column definitions to add: "name type" for every entry not present, joined by ",".
// In the second round a type beginning with "varchar" is written "VARCHAR2" followed by its text
// from the first "(" on. Empty when every column is present.
std::string BuildAddList(const std::vector<ColumnEntry>& columns, bool secondRound);

// The assignments for existing rows: "name='default'" for character types (quotes doubled),
// "name=default" otherwise, for every entry not present that has a default; joined by ",".
std::string BuildSetList(const std::vector<ColumnEntry>& columns);

// "ALTER TABLE table ADD list" or, parenthesised, "ALTER TABLE table ADD (list)".
std::string AlterStatement(std::string_view table, std::string_view addList, bool parenthesised);

// "UPDATE table SET list".
std::string UpdateStatement(std::string_view table, std::string_view setList);

}  // namespace colupdate
