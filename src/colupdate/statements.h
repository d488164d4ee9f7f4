// Texts of the ALTER and UPDATE statements and the checks their pieces pass first.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "colupdate/column_list.h"

namespace colupdate {

// Letters, digits and underscores, not beginning with a digit, at most kMaxLineLength characters.
bool IsPlainIdentifier(std::string_view text);

// Blank-separated type words (a letter, then letters, digits or underscores), one of which may be
// followed directly by a size "(n)" or "(n,m)"; blanks may lead or trail. "varchar(30)",
// "int", "double precision", "decimal(10,2)", "int unsigned".
bool IsTypeText(std::string_view text);

// An optionally signed decimal number with an optional fraction and exponent; blanks may lead or
// trail. "5", "-1", "0.25", "1e3".
bool IsNumberText(std::string_view text);

// True when the type's first four characters are "char" or "varc" in any case: its default is
// written as a quoted string.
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
