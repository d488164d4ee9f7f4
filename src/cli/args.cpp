#include "cli/args.h"

#include <algorithm>
#include <charconv>
#include <system_error>

namespace tralbex::cli {

namespace {

constexpr std::string_view kMoreInformation = "Run with --help for more information.\n";
// Help lines put the text in a column after the synopsis; a longer synopsis gets a line of its own.
constexpr std::size_t kHelpColumnMax = 30;

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  return true;
}

std::string Quoted(std::string_view value) {
  std::string out = "\"";
  out += value;
  out += '"';
  return out;
}

// A whole decimal number of type T, or an error text.
template <typename T>
bool ParseNumber(std::string_view text, T& value, std::string& error) {
  T parsed{};
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), parsed);
  if (ec == std::errc::result_out_of_range) {
    error = Quoted(text) + " is out of range";
    return false;
  }
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) {
    error = Quoted(text) + " is not a number";
    return false;
  }
  value = parsed;
  return true;
}

bool IsOptionWord(std::string_view word) { return word.size() > 1 && word[0] == '-'; }
bool IsHelpWord(std::string_view word) { return word == "-h" || word == "--help" || word == "--help-all"; }

// "  left   help" lines with the help texts in one column.
class HelpTable {
 public:
  void Row(std::string left, std::string help) { rows_.push_back({"  " + std::move(left), std::move(help)}); }
  // The column the help texts start in: after the longest synopsis that fits.
  std::size_t Column() const {
    std::size_t column = 0;
    for (const auto& r : rows_)
      if (r.left.size() + 2 <= kHelpColumnMax && r.left.size() + 2 > column) column = r.left.size() + 2;
    return column;
  }
  void AppendTo(std::string& out, std::size_t column) const {
    for (const auto& r : rows_) {
      out += r.left;
      if (r.left.size() + 2 > column) {
        out += '\n';
        out.append(column, ' ');
      } else {
        out.append(column - r.left.size(), ' ');
      }
      out += r.help;
      out += '\n';
    }
  }
  void AppendTo(std::string& out) const { AppendTo(out, Column()); }
  bool Empty() const { return rows_.empty(); }

 private:
  struct Line {
    std::string left, help;
  };
  std::vector<Line> rows_;
};

enum class Step { kDone, kNotFound, kError };

// Takes the option argv[i] (and its value) for `command`; on kError `error` says why.
Step TakeOption(const Command& command, int argc, const char* const* argv, int& i, std::string& error) {
  std::string_view word = argv[i];
  std::string_view name = word;
  std::optional<std::string_view> value;
  if (word.starts_with("--")) {
    if (std::size_t eq = word.find('='); eq != std::string_view::npos) {
      name = word.substr(0, eq);
      value = word.substr(eq + 1);
    }
  }
  const Argument* option = command.FindOption(name);
  if (!option) return Step::kNotFound;
  if (option->IsFlag()) {
    if (value) {
      error = std::string(name) + " takes no value";
      return Step::kError;
    }
    option->Set();
    return Step::kDone;
  }
  if (!value) {
    // The next word is the value even when it starts with one dash (--count -1); a word starting with
    // two is the next option, so the value was left out.
    if (i + 1 >= argc || std::string_view(argv[i + 1]).starts_with("--")) {
      error = std::string(name) + " needs a value";
      return Step::kError;
    }
    value = argv[++i];
  }
  std::string why;
  if (!option->Store(*value, why)) {
    error = std::string(name) + ": " + why;
    return Step::kError;
  }
  return Step::kDone;
}

ParseResult UsageError(std::string_view who, std::string_view message) {
  ParseResult r;
  r.outcome = ParseResult::Outcome::kUsageError;
  r.status = kExitUsage;
  r.text.append(who).append(": ").append(message).append("\n").append(kMoreInformation);
  return r;
}

ParseResult Help(std::string text) {
  ParseResult r;
  r.outcome = ParseResult::Outcome::kHelp;
  r.status = kExitOk;
  r.text = std::move(text);
  return r;
}

}  // namespace

bool Argument::StoreText(std::string_view value, std::string& error) const {
  std::string_view stored = value;
  if (!choices_.empty()) {
    bool found = false;
    for (std::string_view c : choices_) {
      if (c == value || (ignoreCase_ && EqualsIgnoringCase(c, value))) {
        stored = c;
        found = true;
        break;
      }
    }
    if (!found) {
      error = Quoted(value) + " is not one of ";
      for (std::size_t i = 0; i < choices_.size(); ++i) error.append(i ? ", " : "").append(choices_[i]);
      return false;
    }
  }
  std::get<std::string*>(target_)->assign(stored);
  return true;
}

bool Argument::StoreInt(std::string_view value, int& number, std::string& error) const {
  if (!ParseNumber(value, number, error)) return false;
  if (nonNegative_ && number < 0) {
    error = Quoted(value) + " must be 0 or more";
    return false;
  }
  return true;
}

bool Argument::Store(std::string_view value, std::string& error) const {
  struct Visitor {
    const Argument& self;
    std::string_view value;
    std::string& error;
    bool operator()(std::string*) const { return self.StoreText(value, error); }
    bool operator()(int* target) const {
      int number = 0;
      if (!self.StoreInt(value, number, error)) return false;
      *target = number;
      return true;
    }
    bool operator()(std::optional<int>* target) const {
      int number = 0;
      if (!self.StoreInt(value, number, error)) return false;
      *target = number;
      return true;
    }
    bool operator()(unsigned* target) const {
      unsigned number = 0;
      // from_chars reads no sign into an unsigned; a minus before digits is a negative number.
      if (value.size() > 1 && value[0] == '-' && value.find_first_not_of("0123456789", 1) == std::string_view::npos) {
        error = Quoted(value) + " must be 0 or more";
        return false;
      }
      if (!ParseNumber(value, number, error)) return false;
      *target = number;
      return true;
    }
    bool operator()(bool* target) const {
      *target = true;
      return true;
    }
  };
  if (!std::visit(Visitor{*this, value, error}, target_)) return false;
  if (given_) *given_ = true;
  return true;
}

void Argument::Set() const {
  if (bool* const* flag = std::get_if<bool*>(&target_)) **flag = true;
  if (given_) *given_ = true;
}

std::string Argument::CurrentValue() const {
  struct Visitor {
    std::string operator()(const std::string* v) const { return *v; }
    std::string operator()(const int* v) const { return std::to_string(*v); }
    std::string operator()(const unsigned* v) const { return std::to_string(*v); }
    std::string operator()(const std::optional<int>* v) const { return *v ? std::to_string(**v) : std::string(); }
    std::string operator()(const bool*) const { return {}; }
  };
  return std::visit(Visitor{}, target_);
}

std::string Argument::Synopsis() const {
  std::string out = name_;
  if (positional_ || IsFlag()) return out;
  out += ' ';
  if (!choices_.empty()) {
    for (std::size_t i = 0; i < choices_.size(); ++i) out.append(i ? "|" : "").append(choices_[i]);
  } else {
    out += std::holds_alternative<std::string*>(target_) ? "TEXT" : "N";
  }
  return out;
}

std::string Argument::HelpText() const {
  std::string out = help_;
  if (required_) out += " (required)";
  if (showDefault_) {
    std::string value = CurrentValue();
    if (!value.empty()) out += " [default: " + value + "]";
  }
  return out;
}

Argument& Command::Add(const char* name, const char* help, Argument::Target target, bool positional) {
  if (args_.empty()) args_.reserve(8);
  return args_.emplace_back(name, help, target, positional);
}

Argument& Command::Positional(const char* name, std::string& target, const char* help) {
  return Add(name, help, &target, true);
}
Argument& Command::Option(const char* name, std::string& target, const char* help) {
  return Add(name, help, &target, false);
}
Argument& Command::Option(const char* name, int& target, const char* help) {
  return Add(name, help, &target, false);
}
Argument& Command::Option(const char* name, unsigned& target, const char* help) {
  return Add(name, help, &target, false);
}
Argument& Command::Option(const char* name, std::optional<int>& target, const char* help) {
  return Add(name, help, &target, false);
}
Argument& Command::Flag(const char* name, bool& target, const char* help) {
  return Add(name, help, &target, false);
}

const Argument* Command::FindOption(std::string_view name) const {
  for (const Argument& a : args_)
    if (!a.IsPositional() && name == a.Name()) return &a;
  return nullptr;
}

Command& Registry::Add(const char* name, const char* description) {
  return *commands_.emplace_back(std::make_unique<Command>(name, description));
}

Command* Registry::FindTool(std::string_view name) const {
  for (const auto& c : commands_)
    if (name == c->Name()) return c.get();
  return nullptr;
}

std::string_view Registry::ToolName(int argc, const char* const* argv) const {
  for (int i = 1; i < argc; ++i) {
    std::string_view word = argv[i];
    if (!IsOptionWord(word)) return word;
    const Argument* option = root_.FindOption(word);
    if (option && !option->IsFlag()) ++i;  // its value
  }
  return {};
}

std::string Registry::ToolList() const {
  std::string out;
  for (const auto& c : commands_) out.append(out.empty() ? "" : ", ").append(c->Name());
  return out;
}

ParseResult Registry::Parse(int argc, const char* const* argv) {
  const std::string_view program = root_.Name();
  Command* tool = nullptr;
  int i = 1;
  for (; i < argc && !tool; ++i) {
    std::string_view word = argv[i];
    if (word == "-h" || word == "--help") return Help(RootHelp());
    if (word == "--help-all") return Help(AllHelp());
    if (word == "--version" && version_) return Help(std::string(program).append(" ").append(version_).append("\n"));
    if (IsOptionWord(word)) {
      std::string error;
      Step step = TakeOption(root_, argc, argv, i, error);
      if (step == Step::kNotFound) return UsageError(program, "unknown option " + std::string(word));
      if (step == Step::kError) return UsageError(program, error);
      continue;
    }
    tool = FindTool(word);
    if (!tool) return UsageError(program, "unknown tool " + Quoted(word) + "; the tools are " + ToolList());
  }
  if (!tool) return UsageError(program, "no tool given; the tools are " + ToolList());

  // Help wins over everything else on the line, as nothing has been stored yet the defaults it shows
  // are the real ones.
  for (int k = i; k < argc && std::string_view(argv[k]) != "--"; ++k)
    if (IsHelpWord(argv[k])) return Help(ToolHelp(*tool));

  const std::string_view who = tool->Name();
  std::vector<const Argument*> positionals;
  for (const Argument& a : tool->Args())
    if (a.IsPositional()) positionals.push_back(&a);
  std::size_t next = 0;
  bool optionsEnded = false;
  for (; i < argc; ++i) {
    std::string_view word = argv[i];
    if (!optionsEnded && word == "--") {
      optionsEnded = true;
      continue;
    }
    if (!optionsEnded && IsOptionWord(word)) {
      std::string error;
      Step step = TakeOption(*tool, argc, argv, i, error);
      if (step == Step::kNotFound) step = TakeOption(root_, argc, argv, i, error);
      if (step == Step::kNotFound) return UsageError(who, "unknown option " + std::string(word));
      if (step == Step::kError) return UsageError(who, error);
      continue;
    }
    if (next >= positionals.size()) return UsageError(who, "unexpected argument " + Quoted(word));
    std::string error;
    const Argument* positional = positionals[next++];
    if (!positional->Store(word, error)) return UsageError(who, std::string(positional->Name()) + ": " + error);
  }
  for (; next < positionals.size(); ++next)
    if (positionals[next]->IsRequired()) return UsageError(who, std::string(positionals[next]->Name()) + " is required");

  ParseResult r;
  r.outcome = ParseResult::Outcome::kRun;
  r.tool = tool;
  r.status = kExitOk;
  return r;
}

std::string Registry::RootHelp() const {
  std::string out = root_.Description();
  out += "\nUsage: ";
  out += root_.Name();
  out += " [options] TOOL [tool options] ARGS...\n\nOptions:\n";
  HelpTable options;
  options.Row("-h, --help", "Show this help and exit");
  options.Row("--help-all", "Show the help of every tool");
  if (version_) options.Row("--version", "Show the version and exit");
  for (const Argument& a : root_.Args()) options.Row(a.Synopsis(), a.HelpText());
  options.AppendTo(out);
  out += "\nTools:\n";
  HelpTable tools;
  for (const auto& c : commands_) tools.Row(c->Name(), c->Description());
  tools.AppendTo(out);
  out += "\nRun \"";
  out += root_.Name();
  out += " TOOL --help\" for the options of one tool.\n";
  return out;
}

std::string Registry::ToolHelp(const Command& tool) const {
  std::string out = tool.Description();
  out += "\nUsage: ";
  out.append(root_.Name()).append(" ").append(tool.Name()).append(" [options]");
  HelpTable positionals, options;
  options.Row("-h, --help", "Show this help and exit");
  // A positional repeated under one name (time's servers) is shown once, as "name [name ...]".
  std::string_view lastPositional;
  bool repeatShown = false;
  for (const Argument& a : tool.Args()) {
    if (a.IsPositional()) {
      if (!lastPositional.empty() && std::string_view(a.Name()) == lastPositional) {
        if (!repeatShown) out.append(" [").append(a.Name()).append(" ...]");
        repeatShown = true;
        continue;
      }
      lastPositional = a.Name();
      repeatShown = false;
      out.append(a.IsRequired() ? " " : " [").append(a.Name()).append(a.IsRequired() ? "" : "]");
      positionals.Row(a.Synopsis(), a.HelpText());
    } else {
      options.Row(a.Synopsis(), a.HelpText());
    }
  }
  out += '\n';
  const std::size_t column = std::max(positionals.Column(), options.Column());
  if (!positionals.Empty()) {
    out += "\nArguments:\n";
    positionals.AppendTo(out, column);
  }
  out += "\nOptions:\n";
  options.AppendTo(out, column);
  return out;
}

std::string Registry::AllHelp() const {
  std::string out = RootHelp();
  for (const auto& c : commands_) {
    out += "\n";
    out += ToolHelp(*c);
  }
  return out;
}

}  // namespace tralbex::cli
