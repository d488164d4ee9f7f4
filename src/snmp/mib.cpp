#include "snmp/mib.h"

#include <limits.h>
#include <unistd.h>

#include <atomic>
#include <charconv>

#include "net/sinks.h"
#include "net/string_util.h"
#include "net/text_file.h"
#include "net/trace.h"

#ifndef TRALBEX_DATA_DIR
#define TRALBEX_DATA_DIR "/usr/local/share/tralbex"
#endif

namespace tralbex {

namespace {

// mib.txt is a small file; one bigger than this is not a MIB list.
constexpr std::size_t kMibMaxFile = 16 << 20;

// The decimal value at the start of `text` (0 when it does not start with a digit), like atoi, but
// without overflow: values beyond 32 bits saturate.
uint32_t LeadingNumber(std::string_view text) {
  uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') break;
    value = value * 10 + static_cast<unsigned>(c - '0');
    if (value > UINT32_MAX) return UINT32_MAX;
  }
  return static_cast<uint32_t>(value);
}

int32_t ArcOf(std::string_view identifier) {
  const std::size_t dot = identifier.rfind('.');
  const std::string_view last = dot == std::string_view::npos ? identifier : identifier.substr(dot + 1);
  return static_cast<int32_t>(LeadingNumber(last));
}

// Digits in arcs joined by single dots: "1.3.6.1".
bool IsDottedNumber(std::string_view text) {
  if (text.empty() || text.front() == '.' || text.back() == '.') return false;
  char previous = '.';
  for (char c : text) {
    if (c == '.' ? previous == '.' : (c < '0' || c > '9')) return false;
    previous = c;
  }
  return true;
}

void Log(TraceSink* log, std::string_view text) {
  if (log) TraceLine(log, text);
}

}  // namespace

CMibItem::CMibItem(std::string name, std::string identifier)
    : name_(std::move(name)), identifier_(std::move(identifier)), arc_(ArcOf(identifier_)) {}

bool CMibItem::HasName(std::string_view name) const {
  if (EqualsNoCase(name_, name)) return true;
  std::string_view rest = aliases_;
  while (!rest.empty()) {
    const std::size_t semi = rest.find(';');
    if (EqualsNoCase(rest.substr(0, semi), name)) return true;
    if (semi == std::string_view::npos) break;
    rest.remove_prefix(semi + 1);
  }
  return false;
}

bool CMibTable::Load(const std::string& path, TraceSink* log) {
  std::string text;
  if (!ReadTextFile(path, text, kMibMaxFile)) {
    Log(log, "# failed to open " + path + "\r\n");
    return false;
  }
  Log(log, "# initializing from " + path + "\r\n");
  LoadText(text, log);
  return true;
}

void CMibTable::LoadText(std::string_view text, TraceSink* log) {
  auto reject = [log](std::string_view line) {
    Log(log, "# rejected line \"" + std::string(line.substr(0, kMibMaxLine)) + "\"\r\n");
  };
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(at, end - at);
    at = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line[0] == '#' || line[0] == ';' || line[0] == ' ') continue;
    // A line longer than any entry is refused whole: read in pieces, its tail would become an entry
    // of its own.
    if (line.size() > kMibMaxLine) {
      reject(line);
      continue;
    }
    const std::size_t comma = line.find(',');
    if (comma == std::string_view::npos) {
      reject(line);
      continue;
    }
    const std::string_view name = line.substr(0, comma);
    const std::string_view rest = line.substr(comma + 1);
    const std::size_t comma2 = rest.find(',');
    const std::string_view identifier = rest.substr(0, comma2);
    if (name.empty() || !IsDottedNumber(identifier)) {
      reject(line);
      continue;
    }
    if (log && identifier.find('.') != std::string_view::npos && !HasAncestor(identifier))
      Log(log, "# no parent for \"" + std::string(line) + "\", placed at the top\r\n");
    AddEntry(name, identifier);
    if (comma2 != std::string_view::npos) AddEntry(rest.substr(comma2 + 1), identifier);
  }
}

bool CMibTable::HasAncestor(std::string_view identifier) const {
  std::string_view prefix = identifier;
  for (std::size_t dot; (dot = prefix.rfind('.')) != std::string_view::npos;) {
    prefix = prefix.substr(0, dot);
    if (FindRaw(prefix)) return true;
  }
  return false;
}

void CMibTable::AddEntry(std::string_view name, std::string_view identifier) {
  if (name.empty() || name[0] == '#' || identifier.empty()) return;
  std::size_t arcs = 1;
  for (char c : identifier) arcs += c == '.';
  if (arcs > kMibMaxDepth) return;

  if (const CMibItem* known = FindRaw(identifier)) {
    auto* item = const_cast<CMibItem*>(known);
    // An alias field may name several; each one not known yet is added.
    std::string_view rest = name;
    while (true) {
      const std::size_t semi = rest.find(';');
      const std::string_view one = rest.substr(0, semi);
      if (!one.empty() && !item->HasName(one)) {
        if (!item->aliases_.empty()) item->aliases_ += ';';
        item->aliases_ += one;
      }
      if (semi == std::string_view::npos) break;
      rest.remove_prefix(semi + 1);
    }
    return;
  }

  // A new entry whose name field lists several names keeps the first as its name, the rest as aliases.
  std::string_view first = name;
  std::string aliases;
  if (const std::size_t semi = name.find(';'); semi != std::string_view::npos) {
    first = name.substr(0, semi);
    aliases = std::string(name.substr(semi + 1));
  }
  auto item = MibRef<CMibItem>::Adopt(new CMibItem(std::string(first), std::string(identifier)));
  item->aliases_ = std::move(aliases);

  // Under the nearest ancestor already in the tree; at the top level when there is none.
  std::string_view prefix = identifier;
  while (true) {
    const std::size_t dot = prefix.rfind('.');
    if (dot == std::string_view::npos) break;
    prefix = prefix.substr(0, dot);
    if (const CMibItem* parent = FindRaw(prefix)) {
      const_cast<CMibItem*>(parent)->children_.push_back(std::move(item));
      return;
    }
  }
  top_.push_back(std::move(item));
}

const CMibItem* CMibTable::FindRaw(std::string_view identifier) const {
  if (identifier.empty()) return nullptr;
  const std::vector<MibRef<CMibItem>>* list = &top_;
  const CMibItem* found = nullptr;
  std::string_view rest = identifier;
  while (true) {
    const std::size_t dot = rest.find('.');
    const int32_t arc = static_cast<int32_t>(LeadingNumber(rest.substr(0, dot)));
    found = nullptr;
    for (const auto& item : *list) {
      if (item->arc_ == arc) {
        found = item.get();
        break;
      }
    }
    if (!found) return nullptr;
    if (dot == std::string_view::npos) return found;
    rest.remove_prefix(dot + 1);
    if (rest.empty()) return found;
    list = &found->children_;
  }
}

MibRef<CMibItem> CMibTable::FindByIdentifier(std::string_view identifier) const {
  return MibRef<CMibItem>::Share(const_cast<CMibItem*>(FindRaw(identifier)));
}

MibRef<CMibItem> CMibTable::FindByName(std::string_view name) const {
  if (name.empty()) return {};
  // Depth first, without recursion: a stack of (list, next index).
  std::vector<std::pair<const std::vector<MibRef<CMibItem>>*, std::size_t>> stack{{&top_, 0}};
  while (!stack.empty()) {
    auto& [list, index] = stack.back();
    if (index >= list->size()) {
      stack.pop_back();
      continue;
    }
    const CMibItem* item = (*list)[index++].get();
    if (item->HasName(name)) return MibRef<CMibItem>::Share(const_cast<CMibItem*>(item));
    if (!item->children_.empty()) stack.push_back({&item->children_, 0});
  }
  return {};
}

std::optional<std::string> CMibTable::IdentifierOf(std::string_view name) const {
  if (auto item = FindByName(name)) return item->Identifier();
  return std::nullopt;
}

std::optional<std::string> CMibTable::NameOf(std::string_view identifier) const {
  const CMibItem* item = FindRaw(identifier);
  if (!item || item->Name().empty()) return std::nullopt;
  return item->Name();
}

std::string CMibTable::DisplayName(std::string_view identifier) const {
  std::string_view prefix = identifier;
  while (true) {
    if (auto name = NameOf(prefix)) {
      if (prefix.size() == identifier.size()) return *name;
      return *name + std::string(identifier.substr(prefix.size()));
    }
    const std::size_t dot = prefix.rfind('.');
    if (dot == std::string_view::npos) return std::string(identifier);
    prefix = prefix.substr(0, dot);
  }
}

std::optional<std::string> CMibTable::TranslateName(std::string_view text) const {
  if (text.size() > kMibMaxText) return std::nullopt;
  if (!text.empty() && text[0] >= '1' && text[0] <= '9') return std::string(text);
  if (auto id = IdentifierOf(text)) return id;
  const std::size_t dot = text.find('.');
  if (dot != std::string_view::npos) {
    if (auto id = IdentifierOf(text.substr(0, dot))) return *id + std::string(text.substr(dot));
  }
  return std::nullopt;
}

// --- The process-wide table ----------------------------------------------------------------------------

namespace {

std::atomic<TraceSink*> gMibLog{nullptr};
std::atomic<bool> gMibLoadTried{false};

std::string ProgramDirectory() {
  char path[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return {};
  std::string_view p(path, static_cast<std::size_t>(n));
  const std::size_t slash = p.rfind('/');
  return slash == std::string_view::npos ? std::string() : std::string(p.substr(0, slash));
}

}  // namespace

CMibTable& ProcessMib() {
  // Never destroyed: workers that still format a reply while the program ends may read it.
  static CMibTable* table = new CMibTable;
  return *table;
}

void SetMibLog(TraceSink* log) { gMibLog = log; }

void EnsureMibLoaded(const std::string& path) {
  if (gMibLoadTried.exchange(true)) return;
  ProcessMib().Load(path, gMibLog.load());
}

void EnsureMibLoaded() {
  if (gMibLoadTried.load()) return;
  const std::string beside = ProgramDirectory() + "/mib.txt";
  if (access(beside.c_str(), R_OK) == 0) {
    EnsureMibLoaded(beside);
    return;
  }
  TraceSink* log = gMibLog.load();
  if (log) TraceLine(log, "# failed to open " + beside + "\r\n");
  EnsureMibLoaded(std::string(TRALBEX_DATA_DIR) + "/mib.txt");
}

std::optional<std::string> TranslateName(std::string_view text) {
  EnsureMibLoaded();
  return ProcessMib().TranslateName(text);
}

std::string DisplayName(std::string_view identifier) { return ProcessMib().DisplayName(identifier); }

}  // namespace tralbex
