// The command line of tralbex-cli: `tralbex-cli [--crlf] TOOL [options] ARGS...`.
//
// The tools run one at a time beside one-purpose C programs, so building the command line must cost next
// to nothing: an argument is a name, a help text (both literals, kept as pointers) and a typed pointer to
// the variable it fills. Nothing is formatted until help or an error asks for it, and no stream or locale
// is touched (numbers go through std::from_chars). This small parser is ours instead of a library's for
// that start-up time.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tralbex::cli {

// Exit status of a tool run: 0 the operation got its answer, 1 it ran but failed, 2 usage error.
enum Exit : int { kExitOk = 0, kExitFailed = 1, kExitUsage = 2 };

struct Context;

// One positional argument, option (`--name VALUE` or `--name=VALUE`) or flag (`--name`) of a command.
// The setters return the argument so that they chain after Command::Option and the like.
class Argument {
 public:
  // The variable an argument fills; a flag's is a bool.
  using Target = std::variant<std::string*, int*, unsigned*, std::optional<int>*, bool*>;

  Argument(const char* name, const char* help, Target target, bool positional)
      : name_(name), help_(help), target_(target), positional_(positional) {}

  // The command does not run without it (positional arguments only).
  Argument& Required() {
    required_ = true;
    return *this;
  }
  // A number below zero is a usage error.
  Argument& NonNegative() {
    nonNegative_ = true;
    return *this;
  }
  // The value must be one of `choices` (string literals or other text that lives as long as the
  // command). Ignoring case, the value is stored spelt as in the list.
  Argument& OneOf(std::initializer_list<std::string_view> choices, bool ignoreCase = false) {
    choices_.assign(choices.begin(), choices.end());
    ignoreCase_ = ignoreCase;
    return *this;
  }
  Argument& OneOf(std::vector<std::string_view> choices, bool ignoreCase = false) {
    choices_ = std::move(choices);
    ignoreCase_ = ignoreCase;
    return *this;
  }
  // The help shows the variable's value before parsing as the default.
  Argument& ShowDefault() {
    showDefault_ = true;
    return *this;
  }
  // `*given` becomes true when the argument appears, to tell "given empty" from "not given".
  Argument& Given(bool* given) {
    given_ = given;
    return *this;
  }

  const char* Name() const { return name_; }
  bool IsPositional() const { return positional_; }
  bool IsRequired() const { return required_; }
  bool IsFlag() const { return std::holds_alternative<bool*>(target_); }

  // Stores `value` in the variable; on a bad value returns false and sets `error` to the reason
  // (e.g. "\"x\" is not a number").
  bool Store(std::string_view value, std::string& error) const;
  // Sets a flag.
  void Set() const;
  // "--name VALUE" or "NAME" as the usage and help lines show it.
  std::string Synopsis() const;
  // The help text with the choices and the default added.
  std::string HelpText() const;

 private:
  std::string CurrentValue() const;
  bool StoreText(std::string_view value, std::string& error) const;
  bool StoreInt(std::string_view value, int& number, std::string& error) const;

  const char* name_;
  const char* help_;
  Target target_;
  bool positional_;
  bool required_ = false;
  bool nonNegative_ = false;
  bool ignoreCase_ = false;
  bool showDefault_ = false;
  bool* given_ = nullptr;
  std::vector<std::string_view> choices_;
};

// A tool (or the root of the command line) with its arguments and the action that runs it.
class Command {
 public:
  Command(const char* name, const char* description) : name_(name), description_(description) {}
  Command(const Command&) = delete;
  Command& operator=(const Command&) = delete;

  // The returned reference is for chaining; it stays valid until the next argument is added.
  Argument& Positional(const char* name, std::string& target, const char* help);
  Argument& Option(const char* name, std::string& target, const char* help);
  Argument& Option(const char* name, int& target, const char* help);
  Argument& Option(const char* name, unsigned& target, const char* help);
  Argument& Option(const char* name, std::optional<int>& target, const char* help);
  Argument& Flag(const char* name, bool& target, const char* help);

  const char* Name() const { return name_; }
  const char* Description() const { return description_; }
  const std::vector<Argument>& Args() const { return args_; }
  // The option called `name` ("--count"), or null.
  const Argument* FindOption(std::string_view name) const;

  // Runs the command after parsing; returns the exit status.
  std::function<int(Context&)> run;
  // The command writes one JSON document (cli/json_out.h) instead of its text when --json is given.
  bool json = false;

 private:
  Argument& Add(const char* name, const char* help, Argument::Target target, bool positional);

  const char* name_;
  const char* description_;
  std::vector<Argument> args_;
};

// What parsing decided; `main` prints and exits, the parser never does.
struct ParseResult {
  enum class Outcome { kRun, kHelp, kUsageError };
  Outcome outcome = Outcome::kUsageError;
  Command* tool = nullptr;  // the tool to run (kRun)
  std::string text;         // the help (for stdout) or the error lines (for stderr)
  int status = kExitUsage;  // the exit status when not running a tool
};

// The tools of tralbex-cli and the options that come before the tool's name.
class Registry {
 public:
  Registry(const char* program, const char* description) : root_(program, description) {}

  // Adds tool `name`; the caller adds its arguments to the returned command and sets `run`.
  Command& Add(const char* name, const char* description);
  std::vector<std::unique_ptr<Command>>& Commands() { return commands_; }
  // The options before the tool's name (--crlf).
  Command& Root() { return root_; }
  // `--version` before the tool's name prints "PROGRAM VERSION" (a string literal).
  void SetVersion(const char* version) { version_ = version; }

  // Parses argv[1..argc): the first word that is not an option names the tool, the rest belongs to it.
  ParseResult Parse(int argc, const char* const* argv);

  // The first word of argv[1..argc) that is neither a root option nor its value: the tool's name, or empty.
  std::string_view ToolName(int argc, const char* const* argv) const;

  std::string RootHelp() const;
  std::string ToolHelp(const Command& tool) const;
  std::string AllHelp() const;

 private:
  Command* FindTool(std::string_view name) const;
  std::string ToolList() const;

  Command root_;
  const char* version_ = nullptr;
  std::vector<std::unique_ptr<Command>> commands_;
};

}  // namespace tralbex::cli
