#include "cli/args.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace tralbex::cli {
namespace {

// What the two test tools fill in.
struct Values {
  std::string host;
  int maxHops = -1;
  std::optional<int> count;
  unsigned size = 0;
  bool noResolve = false;
  std::string engine;
  std::string name;
  std::string extra;
  std::string type = "A";
  std::string base;
  bool baseGiven = false;
  bool crlf = false;
  bool operator==(const Values&) const = default;
};

std::string Describe(const Values& v) {
  return "host=" + v.host + " maxHops=" + std::to_string(v.maxHops) +
         " count=" + (v.count ? std::to_string(*v.count) : "none") + " size=" + std::to_string(v.size) +
         " noResolve=" + std::to_string(v.noResolve) + " engine=" + v.engine + " name=" + v.name +
         " extra=" + v.extra + " type=" + v.type + " base=" + v.base + " baseGiven=" + std::to_string(v.baseGiven) +
         " crlf=" + std::to_string(v.crlf);
}

// A command line with a trace-like and a lookup-like tool, parsing into `values`.
class Harness {
 public:
  Harness() : registry_("tralbex-cli", "Test tools.") {
    registry_.Root().Flag("--crlf", values.crlf, "Keep CR LF");
    Command& trace = registry_.Add("trace", "Trace a route");
    trace.Positional("host", values.host, "Host").Required();
    trace.Option("--max-hops", values.maxHops, "Hops").NonNegative();
    trace.Option("--count", values.count, "Count");
    trace.Option("--size", values.size, "Size");
    trace.Flag("--no-resolve", values.noResolve, "No names");
    trace.Option("--engine", values.engine, "Engine").OneOf({"echo", "raw", "raw-ip"});
    Command& lookup = registry_.Add("lookup", "Look a name up");
    lookup.Positional("NAME", values.name, "Name").Required();
    lookup.Positional("extra", values.extra, "Optional second word");
    lookup.Option("--type", values.type, "Query type").OneOf({"A", "MX", "ZONE"}, true).ShowDefault();
    lookup.Option("--base", values.base, "Search root").Given(&values.baseGiven);
  }

  ParseResult Parse(std::vector<const char*> args) {
    args.insert(args.begin(), "tralbex-cli");
    return registry_.Parse(static_cast<int>(args.size()), args.data());
  }
  Registry& registry() { return registry_; }

  Values values;

 private:
  Registry registry_;
};

Values With(void (*change)(Values&)) {
  Values v;
  change(v);
  return v;
}

TEST(Args, ValidLinesFillTheVariables) {
  struct Case {
    const char* what;
    std::vector<const char*> args;
    const char* tool;
    Values want;
  } cases[] = {
      {"positional only", {"trace", "h.test"}, "trace", With([](Values& v) { v.host = "h.test"; })},
      {"--opt value", {"trace", "--max-hops", "7", "h"}, "trace", With([](Values& v) { v.host = "h"; v.maxHops = 7; })},
      {"--opt=value", {"trace", "--max-hops=7", "h"}, "trace", With([](Values& v) { v.host = "h"; v.maxHops = 7; })},
      {"options after the positional", {"trace", "h", "--no-resolve", "--engine", "raw-ip"}, "trace",
       With([](Values& v) { v.host = "h"; v.noResolve = true; v.engine = "raw-ip"; })},
      {"zero is non-negative", {"trace", "--max-hops", "0", "h"}, "trace",
       With([](Values& v) { v.host = "h"; v.maxHops = 0; })},
      {"negative value taken after a space", {"trace", "--count", "-1", "h"}, "trace",
       With([](Values& v) { v.host = "h"; v.count = -1; })},
      {"unsigned value", {"trace", "--size=4000000000", "h"}, "trace",
       With([](Values& v) { v.host = "h"; v.size = 4000000000u; })},
      {"the last of a repeated option wins", {"trace", "--max-hops", "6", "--max-hops", "9", "h"}, "trace",
       With([](Values& v) { v.host = "h"; v.maxHops = 9; })},
      {"--crlf before the tool", {"--crlf", "trace", "h"}, "trace",
       With([](Values& v) { v.host = "h"; v.crlf = true; })},
      {"--crlf after the tool", {"trace", "h", "--crlf"}, "trace",
       With([](Values& v) { v.host = "h"; v.crlf = true; })},
      {"-- ends the options", {"trace", "--", "-h"}, "trace", With([](Values& v) { v.host = "-h"; })},
      {"a list value in another case is stored as listed", {"lookup", "--type", "mx", "n"}, "lookup",
       With([](Values& v) { v.name = "n"; v.type = "MX"; })},
      {"optional second positional", {"lookup", "n", "more"}, "lookup",
       With([](Values& v) { v.name = "n"; v.extra = "more"; })},
      {"empty value noted as given", {"lookup", "--base=", "n"}, "lookup",
       With([](Values& v) { v.name = "n"; v.baseGiven = true; })},
      {"value with spaces and '='", {"lookup", "--base", "o=Acme, c=US", "n"}, "lookup",
       With([](Values& v) { v.name = "n"; v.base = "o=Acme, c=US"; v.baseGiven = true; })},
  };
  for (const auto& c : cases) {
    Harness h;
    ParseResult r = h.Parse(c.args);
    ASSERT_EQ(r.outcome, ParseResult::Outcome::kRun) << c.what << "\n" << r.text;
    ASSERT_NE(r.tool, nullptr) << c.what;
    EXPECT_STREQ(r.tool->Name(), c.tool) << c.what;
    EXPECT_TRUE(h.values == c.want) << c.what << "\n got  " << Describe(h.values) << "\n want " << Describe(c.want);
  }
}

TEST(Args, UsageErrorsSayWhatIsWrong) {
  const std::string more = "\nRun with --help for more information.\n";
  struct Case {
    const char* what;
    std::vector<const char*> args;
    std::string message;  // the first line
  } cases[] = {
      {"no tool", {}, "tralbex-cli: no tool given; the tools are trace, lookup"},
      {"only root options", {"--crlf"}, "tralbex-cli: no tool given; the tools are trace, lookup"},
      {"unknown tool", {"tracer", "h"}, "tralbex-cli: unknown tool \"tracer\"; the tools are trace, lookup"},
      {"unknown root option", {"--crl", "trace", "h"}, "tralbex-cli: unknown option --crl"},
      {"missing required positional", {"trace", "--no-resolve"}, "trace: host is required"},
      {"unknown option", {"trace", "--hops", "5", "h"}, "trace: unknown option --hops"},
      {"unknown short option", {"trace", "-x", "h"}, "trace: unknown option -x"},
      {"bad number", {"trace", "--max-hops", "x", "h"}, "trace: --max-hops: \"x\" is not a number"},
      {"number with trailing text", {"trace", "--max-hops=5ms", "h"}, "trace: --max-hops: \"5ms\" is not a number"},
      {"empty number", {"trace", "--max-hops=", "h"}, "trace: --max-hops: \"\" is not a number"},
      {"number out of range", {"trace", "--count", "99999999999", "h"},
       "trace: --count: \"99999999999\" is out of range"},
      {"negative where non-negative is required", {"trace", "--max-hops", "-3", "h"},
       "trace: --max-hops: \"-3\" must be 0 or more"},
      {"negative unsigned", {"trace", "--size", "-3", "h"}, "trace: --size: \"-3\" must be 0 or more"},
      {"value not in the list", {"trace", "--engine", "tcp", "h"},
       "trace: --engine: \"tcp\" is not one of echo, raw, raw-ip"},
      {"the list is case-sensitive unless asked", {"trace", "--engine", "ECHO", "h"},
       "trace: --engine: \"ECHO\" is not one of echo, raw, raw-ip"},
      {"case-insensitive list still checks", {"lookup", "--type", "mxx", "n"},
       "lookup: --type: \"mxx\" is not one of A, MX, ZONE"},
      {"option missing its value at the end", {"trace", "h", "--max-hops"}, "trace: --max-hops needs a value"},
      {"option followed by another option", {"trace", "--max-hops", "--no-resolve", "h"},
       "trace: --max-hops needs a value"},
      {"flag given a value", {"trace", "--no-resolve=1", "h"}, "trace: --no-resolve takes no value"},
      {"too many positionals", {"trace", "h", "g"}, "trace: unexpected argument \"g\""},
  };
  for (const auto& c : cases) {
    Harness h;
    ParseResult r = h.Parse(c.args);
    EXPECT_EQ(r.outcome, ParseResult::Outcome::kUsageError) << c.what;
    EXPECT_EQ(r.status, kExitUsage) << c.what;
    EXPECT_EQ(r.text, c.message + more) << c.what;
  }
}

TEST(Args, HelpGoesFirstAndShowsDefaults) {
  struct Case {
    const char* what;
    std::vector<const char*> args;
    std::vector<std::string> shows;
    std::vector<std::string> hides;
  } cases[] = {
      {"root --help", {"--help"}, {"Usage: tralbex-cli [options] TOOL", "--crlf", "trace", "Look a name up"},
       {"--max-hops"}},
      {"root -h", {"-h"}, {"Tools:"}, {}},
      {"--help-all shows every tool", {"--help-all"}, {"Tools:", "--max-hops N", "--type A|MX|ZONE"}, {}},
      {"tool --help", {"trace", "--help"},
       {"Trace a route\nUsage: tralbex-cli trace [options] host\n", "--engine echo|raw|raw-ip", "(required)"},
       {"--type"}},
      {"help wins over a bad value before it", {"trace", "--max-hops", "x", "-h"}, {"--max-hops N"}, {}},
      {"defaults shown as registered, not as parsed", {"lookup", "--type", "MX", "--help"},
       {"Usage: tralbex-cli lookup [options] NAME [extra]\n", "[default: A]"}, {"[default: MX]"}},
  };
  for (const auto& c : cases) {
    Harness h;
    ParseResult r = h.Parse(c.args);
    EXPECT_EQ(r.outcome, ParseResult::Outcome::kHelp) << c.what << "\n" << r.text;
    EXPECT_EQ(r.status, kExitOk) << c.what;
    for (const auto& s : c.shows) EXPECT_NE(r.text.find(s), std::string::npos) << c.what << ": " << s << "\n" << r.text;
    for (const auto& s : c.hides) EXPECT_EQ(r.text.find(s), std::string::npos) << c.what << ": " << s << "\n" << r.text;
  }
  // After "--" a help word is an argument.
  Harness h;
  ParseResult r = h.Parse({"trace", "--", "--help"});
  EXPECT_EQ(r.outcome, ParseResult::Outcome::kRun);
  EXPECT_EQ(h.values.host, "--help");
}

TEST(Args, ARepeatedArgumentIsShownOnce) {
  Registry registry("tralbex-cli", "Test tools.");
  std::string servers[3];
  Command& time = registry.Add("time", "Ask time servers");
  time.Positional("server", servers[0], "Time server; more may follow").Required();
  for (int i = 1; i < 3; ++i) time.Positional("server", servers[i], "");
  std::vector<const char*> argv = {"tralbex-cli", "time", "--help"};
  ParseResult help = registry.Parse(static_cast<int>(argv.size()), argv.data());
  EXPECT_NE(help.text.find("Usage: tralbex-cli time [options] server [server ...]\n"), std::string::npos) << help.text;
  EXPECT_EQ(help.text.find("server", help.text.find("(required)")), std::string::npos)
      << "one row in the table\n" << help.text;
  // Each repeat still takes a word.
  argv = {"tralbex-cli", "time", "a", "b", "c"};
  EXPECT_EQ(registry.Parse(static_cast<int>(argv.size()), argv.data()).outcome, ParseResult::Outcome::kRun);
  EXPECT_EQ(servers[2], "c");
}

TEST(Args, ToolNameSkipsRootOptions) {
  Harness h;
  struct Case {
    std::vector<const char*> args;
    std::string tool;
  } cases[] = {
      {{"tralbex-cli", "trace", "h"}, "trace"},
      {{"tralbex-cli", "--crlf", "lookup", "n"}, "lookup"},
      {{"tralbex-cli", "--help"}, ""},
      {{"tralbex-cli"}, ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(h.registry().ToolName(static_cast<int>(c.args.size()), c.args.data()), c.tool) << c.tool;
}

// The built program: help on stdout with status 0, usage errors on stderr with status 2, before any
// settings are read or packets sent.
TEST(Args, TheProgramPrintsHelpAndUsageErrors) {
  const char* bin = std::getenv("TRALBEX_BIN_DIR");
  const std::string program = std::string(bin ? bin : ".") + "/tralbex-cli";
  if (access(program.c_str(), X_OK) != 0) GTEST_SKIP() << program << " is not built";
  struct Case {
    const char* what;
    std::vector<const char*> args;
    int status;
    std::string out, err;  // the start of each stream
  } cases[] = {
      {"root help", {"--help"}, 0, "Tralbex command-line tools", ""},
      {"tool help", {"trace", "--help"}, 0, "Trace the path", ""},
      {"unknown tool lists the tools", {"tracert", "127.0.0.1"}, 2, "",
       "tralbex-cli: unknown tool \"tracert\"; the tools are "},
      {"negative hop count", {"trace", "--max-hops", "-1", "127.0.0.1"}, 2, "",
       "trace: --max-hops: \"-1\" must be 0 or more\nRun with --help for more information.\n"},
      {"missing host", {"trace", "--no-resolve"}, 2, "", "trace: host is required\n"},
  };
  for (const auto& c : cases) {
    char outName[] = "/tmp/tralbex-cli-out-XXXXXX", errName[] = "/tmp/tralbex-cli-err-XXXXXX";
    close(mkstemp(outName));
    close(mkstemp(errName));
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outName, O_WRONLY | O_TRUNC, 0);
    posix_spawn_file_actions_addopen(&actions, 2, errName, O_WRONLY | O_TRUNC, 0);
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const char* a : c.args) argv.push_back(const_cast<char*>(a));
    argv.push_back(nullptr);
    pid_t pid = 0;
    int status = -1;
    ASSERT_EQ(posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ), 0) << c.what;
    posix_spawn_file_actions_destroy(&actions);
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    auto read = [](const char* name) {
      std::string text;
      if (FILE* f = std::fopen(name, "rb")) {
        char buffer[4096];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) text.append(buffer, n);
        std::fclose(f);
      }
      return text;
    };
    const std::string out = read(outName), err = read(errName);
    std::remove(outName);
    std::remove(errName);
    ASSERT_TRUE(WIFEXITED(status)) << c.what;
    EXPECT_EQ(WEXITSTATUS(status), c.status) << c.what;
    EXPECT_EQ(out.substr(0, c.out.size()), c.out) << c.what << "\n" << out;
    EXPECT_EQ(err.substr(0, c.err.size()), c.err) << c.what << "\n" << err;
    if (c.out.empty()) {
      EXPECT_EQ(out, "") << c.what;
    }
    if (c.err.empty()) {
      EXPECT_EQ(err, "") << c.what;
    }
  }
}

}  // namespace
}  // namespace tralbex::cli
