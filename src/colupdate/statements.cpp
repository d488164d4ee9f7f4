#include "colupdate/statements.h"

#include <cctype>

namespace colupdate {
namespace {

bool IsLetter(char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsWordChar(char c) { return IsLetter(c) || IsDigit(c) || c == '_'; }
bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
  }
  return true;
}

// Reads "digits" at text[i..]; returns the count read.
std::size_t SkipDigits(std::string_view text, std::size_t& i) {
  std::size_t start = i;
  while (i < text.size() && IsDigit(text[i])) ++i;
  return i - start;
}

}  // namespace

bool IsPlainIdentifier(std::string_view text) {
  if (text.empty() || text.size() > kMaxLineLength || IsDigit(text.front())) return false;
  for (char c : text) {
    if (!IsWordChar(c)) return false;
  }
  return true;
}

namespace {

bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

// The type names the mail server's databases share (character, numeric, date/time and binary types).
// Two-word names are written with one blank here and matched word by word.
constexpr std::string_view kTypeNames[] = {
    "char",     "character", "varchar",  "character varying", "text",   "smallint", "int",
    "integer",  "bigint",    "tinyint",  "decimal",           "numeric", "real",    "float",
    "double",   "double precision", "date", "time",           "datetime", "timestamp", "binary",
    "varbinary", "blob",     "bit",
};

// Splits "name(n,m)" into the name and whether a well-formed size followed it. False when what
// follows the name is not exactly one "(digits)" or "(digits,digits)".
bool SplitSize(std::string_view word, std::string_view& name) {
  std::size_t open = word.find('(');
  name = word.substr(0, open);
  if (open == std::string_view::npos) return true;
  std::size_t i = open + 1;
  std::size_t digits = SkipDigits(word, i);
  if (digits == 0 || digits > 9) return false;
  if (i < word.size() && word[i] == ',') {
    ++i;
    digits = SkipDigits(word, i);
    if (digits == 0 || digits > 9) return false;
  }
  return i + 1 == word.size() && word[i] == ')';
}

std::vector<std::string_view> BlankSeparatedWords(std::string_view text) {
  std::vector<std::string_view> words;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && IsBlank(text[i])) ++i;
    std::size_t start = i;
    while (i < text.size() && !IsBlank(text[i])) ++i;
    if (i > start) words.push_back(text.substr(start, i - start));
  }
  return words;
}

// Reserved words of SQL and of MariaDB, and the words that begin a clause of ALTER TABLE in the
// databases the mail server uses: a column named so could start a second clause.
constexpr std::string_view kReservedWords[] = {
    "accessible", "add", "after", "algorithm", "all", "alter", "analyze", "and", "as", "asc", "asensitive",
    "attach", "authorization", "auto_increment", "before", "begin", "between", "bigint", "binary", "blob",
    "both", "by", "call", "cascade", "case", "cast", "change", "char", "character", "charset", "check",
    "checksum", "cluster", "coalesce", "collate", "column", "comment", "commit", "condition", "constraint",
    "continue", "convert", "create", "cross", "current", "current_date", "current_role", "current_time",
    "current_timestamp", "current_user", "cursor", "database", "databases", "day_hour", "day_microsecond",
    "day_minute", "day_second", "dec", "decimal", "declare", "default", "delayed", "delete", "desc",
    "describe", "detach", "deterministic", "disable", "discard", "distinct", "distinctrow", "div", "do",
    "double", "drop", "dual", "each", "else", "elseif", "enable", "enclosed", "end", "engine", "escaped",
    "except", "exec", "execute", "exists", "exit", "explain", "false", "fetch", "first", "float", "float4",
    "float8", "for", "force", "foreign", "from", "fulltext", "function", "general", "go", "grant", "group",
    "having", "high_priority", "hour_microsecond", "hour_minute", "hour_second", "if", "ignore", "import",
    "in", "index", "infile", "inherit", "inner", "inout", "insensitive", "insert", "int", "int1", "int2",
    "int3", "int4", "int8", "integer", "intersect", "interval", "into", "is", "iterate", "join", "key",
    "keys", "kill", "leading", "leave", "left", "like", "limit", "linear", "lines", "load", "localtime",
    "localtimestamp", "lock", "long", "longblob", "longtext", "loop", "low_priority", "match", "maxvalue",
    "mediumblob", "mediumint", "mediumtext", "merge", "middleint", "minute_microsecond", "minute_second",
    "mod", "modifies", "modify", "natural", "no", "nocheck", "not", "no_write_to_binlog", "null", "numeric",
    "of", "offset", "on", "only", "optimize", "option", "optionally", "or", "order", "out", "outer",
    "outfile", "over", "owner", "partition", "position", "precision", "primary", "procedure", "purge",
    "range", "read", "reads", "read_write", "real", "rebuild", "recursive", "references", "regexp",
    "release", "remove", "rename", "reorganize", "repeat", "replace", "replica", "require", "resignal",
    "restrict", "return", "returning", "revoke", "right", "rlike", "rollback", "row_format", "rows",
    "schema", "schemas", "second_microsecond", "select", "sensitive", "separator", "set", "show", "signal",
    "smallint", "spatial", "specific", "split", "sql", "sqlexception", "sqlstate", "sqlwarning",
    "sql_big_result", "sql_calc_found_rows", "sql_small_result", "ssl", "starting", "straight_join",
    "switch", "table", "tablespace", "terminated", "then", "tinyblob", "tinyint", "tinytext", "to",
    "trailing", "trigger", "true", "truncate", "type", "undo", "union", "unique", "unlock", "unsigned",
    "update", "usage", "use", "using", "utc_date", "utc_time", "utc_timestamp", "validate", "values",
    "varbinary", "varchar", "varcharacter", "varying", "view", "when", "where", "while", "window", "with",
    "without", "write", "xor", "year_month", "zerofill",
};

}  // namespace

bool IsTypeText(std::string_view text) {
  std::vector<std::string_view> words = BlankSeparatedWords(TrimBlanks(text));
  if (words.empty()) return false;
  // The name, one word or two, the size (if any) written directly after its last word.
  std::size_t used = 0;
  std::string_view name;
  bool known = false;
  if (words.size() >= 2) {
    std::string_view second;
    if (words[0].find('(') == std::string_view::npos && SplitSize(words[1], second)) {
      const std::string joined = std::string(words[0]) + " " + std::string(second);
      for (std::string_view type : kTypeNames) known = known || EqualsNoCase(joined, type);
      if (known) used = 2;
    }
  }
  if (!known) {
    if (!SplitSize(words[0], name)) return false;
    for (std::string_view type : kTypeNames) {
      if (type.find(' ') == std::string_view::npos && EqualsNoCase(name, type)) known = true;
    }
    if (!known) return false;
    used = 1;
  }
  // Then nothing, or UNSIGNED.
  if (words.size() == used) return true;
  return words.size() == used + 1 && EqualsNoCase(words[used], "unsigned");
}

bool IsReservedWord(std::string_view word) {
  for (std::string_view reserved : kReservedWords) {
    if (EqualsNoCase(word, reserved)) return true;
  }
  return false;
}

bool IsNumberText(std::string_view text) {
  text = TrimBlanks(text);
  std::size_t i = 0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  std::size_t digits = SkipDigits(text, i);
  if (i < text.size() && text[i] == '.') {
    ++i;
    digits += SkipDigits(text, i);
  }
  if (digits == 0) return false;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    if (SkipDigits(text, i) == 0) return false;
  }
  return i == text.size();
}

bool IsCharacterType(std::string_view type) {
  type = TrimBlanks(type);
  return StartsWithNoCase(type, "char") || StartsWithNoCase(type, "varc");
}

bool IsSafeDataSourceName(std::string_view dsn) {
  static constexpr std::string_view kReserved = ";{}[]()=,?*!@\\";
  for (char c : dsn) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return false;
    if (kReserved.find(c) != std::string_view::npos) return false;
  }
  return true;
}

std::string BuildAddList(const std::vector<ColumnEntry>& columns, bool secondRound) {
  std::string list;
  for (const ColumnEntry& column : columns) {
    if (column.present) continue;
    if (!list.empty()) list += ',';
    list += column.name;
    list += ' ';
    if (secondRound && StartsWithNoCase(column.type, "varchar")) {
      // Some databases know the variable-length character type only under this name.
      list += "VARCHAR2";
      std::size_t open = column.type.find('(');
      if (open != std::string::npos) list += column.type.substr(open);
    } else {
      list += column.type;
    }
  }
  return list;
}

std::string BuildSetList(const std::vector<ColumnEntry>& columns) {
  std::string list;
  for (const ColumnEntry& column : columns) {
    if (column.present || !column.hasDefault) continue;
    if (!list.empty()) list += ',';
    list += column.name;
    list += '=';
    if (IsCharacterType(column.type)) {
      list += '\'';
      for (char c : column.defaultValue) {
        if (c == '\'') list += '\'';
        list += c;
      }
      list += '\'';
    } else {
      list += column.defaultValue;
    }
  }
  return list;
}

std::string AlterStatement(std::string_view table, std::string_view addList, bool parenthesised) {
  std::string text = "ALTER TABLE ";
  text += table;
  text += parenthesised ? " ADD (" : " ADD ";
  text += addList;
  if (parenthesised) text += ')';
  return text;
}

std::string UpdateStatement(std::string_view table, std::string_view setList) {
  std::string text = "UPDATE ";
  text += table;
  text += " SET ";
  text += setList;
  return text;
}

}  // namespace colupdate
