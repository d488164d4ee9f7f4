// The MIB name database: a tree of named object identifiers read from "mib.txt", which answers the
// identifier of a name, the name of an identifier and the display form of an identifier (deepest known
// name plus the instance).
//
// mib.txt holds one entry per line: "name,identifier" or "name,identifier,alias" (the alias field may
// hold several names joined with ";"). Empty lines and lines starting with "#", ";" or a space are
// comments. Entries come parents first: an entry hangs under the nearest ancestor already in the tree,
// or at the top level when there is none. Lines longer than kMibMaxLine, without a comma, without a
// name, or whose identifier is not dotted digits are skipped, each with a "# rejected line" log line.
//
// Ownership: items are reference counted (CMibObject). A parent holds one reference to each child; the
// lookups that return an item return a MibRef, which holds its own.
//
// Threads: a table is filled once (Load), then only read; the reference counts are atomic, so readers on
// several threads may hold items at the same time.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tralbex {

class TraceSink;

// No entry of mib.txt is longer than this.
inline constexpr std::size_t kMibMaxLine = 511;
// Names and identifiers handed to TranslateName are handled up to this length.
inline constexpr std::size_t kMibMaxText = 511;
// The tree is no deeper than this (an identifier with more arcs is not inserted).
inline constexpr std::size_t kMibMaxDepth = 128;

// The reference-counted base of the database objects. The count starts at 1 (the creator's reference).
class CMibObject {
 public:
  CMibObject() = default;
  CMibObject(const CMibObject&) = delete;
  CMibObject& operator=(const CMibObject&) = delete;
  void AddRef() const { refs_.fetch_add(1, std::memory_order_relaxed); }
  // Drops one reference; the object deletes itself when the last one goes.
  void Release() const {
    if (refs_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
  }

 protected:
  virtual ~CMibObject() = default;

 private:
  mutable std::atomic<int> refs_{1};
};

// A counted reference to a database object (adopts the creator's reference, or adds one).
template <class T>
class MibRef {
 public:
  MibRef() = default;
  static MibRef Adopt(T* p) {
    MibRef r;
    r.p_ = p;
    return r;
  }
  static MibRef Share(T* p) {
    if (p) p->AddRef();
    return Adopt(p);
  }
  MibRef(const MibRef& o) : p_(o.p_) {
    if (p_) p_->AddRef();
  }
  MibRef(MibRef&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  MibRef& operator=(MibRef o) noexcept {
    std::swap(p_, o.p_);
    return *this;
  }
  ~MibRef() {
    if (p_) p_->Release();
  }
  T* get() const { return p_; }
  T* operator->() const { return p_; }
  T& operator*() const { return *p_; }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  T* p_ = nullptr;
};

// One named node of the tree.
class CMibItem final : public CMibObject {
 public:
  CMibItem(std::string name, std::string identifier);

  const std::string& Name() const { return name_; }              // empty: none
  const std::string& Identifier() const { return identifier_; }  // dotted, as the file gives it
  const std::string& Aliases() const { return aliases_; }        // further names joined with ";"
  int32_t Arc() const { return arc_; }  // the last arc of the identifier (0 when not a number)
  const std::vector<MibRef<CMibItem>>& Children() const { return children_; }  // in insertion order

  // True when `name` equals the item's name or one of its aliases, ignoring case.
  bool HasName(std::string_view name) const;

 private:
  friend class CMibTable;
  ~CMibItem() override = default;

  std::string name_;
  std::string identifier_;
  std::string aliases_;
  int32_t arc_ = 0;
  std::vector<MibRef<CMibItem>> children_;
};

class CMibTable final : public CMibObject {
 public:
  CMibTable() = default;

  // Reads mib.txt at `path` (see the header comment); progress and rejected lines go to `log` as
  // "# initializing from PATH", "# failed to open PATH", "# rejected line \"...\"". False when the file
  // cannot be opened.
  bool Load(const std::string& path, TraceSink* log = nullptr);
  // Reads the text of a mib.txt (Load without the file).
  void LoadText(std::string_view text, TraceSink* log = nullptr);

  // Inserts an entry (an empty name or one starting with "#" is ignored). An identifier that is already
  // known gains the name as a further alias instead.
  void AddEntry(std::string_view name, std::string_view identifier);

  // The item reached by walking the arcs of `identifier` from the top level, or none.
  MibRef<CMibItem> FindByIdentifier(std::string_view identifier) const;
  // The first item, depth first, whose name or alias equals `name` ignoring case, or none.
  MibRef<CMibItem> FindByName(std::string_view name) const;
  std::optional<std::string> IdentifierOf(std::string_view name) const;
  std::optional<std::string> NameOf(std::string_view identifier) const;
  // The deepest named prefix of `identifier` followed by the rest as an instance ("sysName.0"), or the
  // identifier unchanged when no prefix has a name.
  std::string DisplayName(std::string_view identifier) const;
  // The identifier of a name ("sysDescr.0" -> 1.3.6.1.2.1.1.1.0); text that starts with a non-zero
  // number is returned as it stands; none when the name is unknown.
  std::optional<std::string> TranslateName(std::string_view text) const;

  // The top-level items, in insertion order.
  const std::vector<MibRef<CMibItem>>& TopLevel() const { return top_; }
  bool Empty() const { return top_.empty(); }

 private:
  ~CMibTable() override = default;
  const CMibItem* FindRaw(std::string_view identifier) const;
  bool HasAncestor(std::string_view identifier) const;

  std::vector<MibRef<CMibItem>> top_;
};

// --- The process-wide table ----------------------------------------------------------------------------

// The one table of the process (empty until EnsureMibLoaded).
CMibTable& ProcessMib();

// On its first call only: loads mib.txt from the directory of the running program, or, when it is not
// there, from the installation's data directory. Later calls do nothing, even when the first failed.
void EnsureMibLoaded();
// The same, from an explicit file (tests and tools that ship their own); also only on the first call.
void EnsureMibLoaded(const std::string& path);
// Where the loader's lines go (default: nowhere). Set before the first EnsureMibLoaded.
void SetMibLog(TraceSink* log);

// EnsureMibLoaded, then the process table's TranslateName (texts beyond kMibMaxText give none).
std::optional<std::string> TranslateName(std::string_view text);
// The process table's DisplayName (does not load the file).
std::string DisplayName(std::string_view identifier);

}  // namespace tralbex
