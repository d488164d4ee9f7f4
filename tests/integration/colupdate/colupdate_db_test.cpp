// colupdate-run and DBUpdate against real databases: a MariaDB server started in the test's own
// folder (reached on a unix socket only) through the MariaDB ODBC driver, and SQLite files through
// the SQLite ODBC driver, with the driver manager's configuration written by the test.
#include <dlfcn.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "netns.h"

// The driver manager and the drivers, loaded into this process by DBUpdate, keep some memory
// from a connection until the process ends; that is theirs, not the library's.
// Those libraries are built without frame pointers: only the slow unwinder reaches their frames.
extern "C" const char* __asan_default_options() { return "fast_unwind_on_malloc=0"; }
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libodbc.so\nleak:libodbcinst.so\nleak:libsqlite3odbc.so\nleak:libmaodbc.so\n";
}

namespace {

using tralbex::testing::BinDir;
using tralbex::testing::FindProgram;
using tralbex::testing::RunResult;
using tralbex::testing::TempDir;

RunResult RunCommand(const std::vector<std::string>& argv, int timeoutSeconds = 60) {
  return tralbex::testing::Run(argv, timeoutSeconds);
}

// Ends the test's own child processes: TERM, then KILL after a grace time.
void StopChild(pid_t pid) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  for (int i = 0; i < 200; ++i) {
    if (waitpid(pid, nullptr, WNOHANG) == pid) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

std::string FindOdbcDriver(const std::string& file) {
  for (const char* dir : {"/usr/lib/x86_64-linux-gnu/odbc/", "/usr/lib/aarch64-linux-gnu/odbc/", "/usr/lib/odbc/",
                          "/usr/lib64/", "/usr/lib/"}) {
    std::string path = std::string(dir) + file;
    if (std::filesystem::exists(path)) return path;
  }
  return {};
}

bool DriverManagerPresent() {
  void* handle = dlopen("libodbc.so.2", RTLD_NOW | RTLD_LOCAL);
  return handle != nullptr;  // stays loaded, as it does in the library
}

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty()) lines.push_back(line);
  }
  return lines;
}

std::string Join(const std::vector<std::string>& items) {
  std::string out;
  for (const auto& item : items) out += (out.empty() ? "" : ",") + item;
  return out;
}

// The driver manager's configuration, the domain keys and the column list of one run.
struct RunConfig {
  const TempDir& dir;
  std::string drivers;   // odbcinst.ini
  std::string sources;   // odbc.ini
  std::string domains;   // domains.ini

  RunResult RunUpdater(const std::string& listText, const std::string& answers,
                       const std::vector<std::string>& extraEnv = {}) const {
    dir.Write("odbcinst.ini", drivers);
    dir.Write("odbc.ini", sources);
    dir.Write("domains.ini", domains);
    std::vector<std::string> argv = {"env",
                                     "ODBCSYSINI=" + dir.Path(),
                                     "ODBCINI=" + dir.Path() + "/odbc.ini",
                                     "COLUPDATE_DOMAINS=" + dir.Path() + "/domains.ini",
                                     "COLUPDATE_ANSWERS=" + answers,
                                     "COLUPDATE_TRACE=1",
                                     "ASAN_OPTIONS=detect_leaks=0"};
    argv.insert(argv.end(), extraEnv.begin(), extraEnv.end());
    argv.push_back(BinDir() + "/colupdate-run");
    if (!listText.empty()) argv.push_back(dir.Write("columns.txt", listText));
    RunResult r = RunCommand(argv, 60);
    std::cout << "---- colupdate-run (answers \"" << answers << "\"): status " << r.status << "\n" << r.output;
    return r;
  }
};

// A MariaDB server of the test's own, on a unix socket in its temporary folder (no TCP port).
class MariaDbServer {
 public:
  static constexpr const char* kDatabase = "postrel";
  static constexpr const char* kUser = "cu";
  static constexpr const char* kPassword = "Pw-s3cret!x";

  MariaDbServer() : dir_("colupdate-mariadb") {}
  ~MariaDbServer() { StopChild(pid_); }

  static bool Installed() {
    return !FindProgram("mariadb-install-db").empty() && !FindProgram("mariadbd").empty() &&
           !FindProgram("mariadb").empty();
  }

  // Empty on success, otherwise why the server did not start.
  std::string Start() {
    std::string install = FindProgram("mariadb-install-db");
    std::string server = FindProgram("mariadbd");
    std::string data = dir_.Path() + "/data";
    // Its own temporary folder too: servers of tests running side by side must not share one.
    std::string tmp = dir_.Path() + "/tmp";
    std::filesystem::create_directories(tmp);
    RunResult r = RunCommand({install, "--no-defaults", "--datadir=" + data, "--tmpdir=" + tmp, "--user=root",
                       "--auth-root-authentication-method=socket", "--skip-test-db"},
                      60);
    if (r.status != 0) return "mariadb-install-db failed: " + r.output;
    std::string log = dir_.Path() + "/server.log";
    pid_ = fork();
    if (pid_ == 0) {
      std::freopen(log.c_str(), "w", stdout);
      std::freopen(log.c_str(), "a", stderr);
      execl(server.c_str(), server.c_str(), "--no-defaults", ("--datadir=" + data).c_str(),
            ("--socket=" + Socket()).c_str(), ("--tmpdir=" + tmp).c_str(), "--skip-networking", "--user=root",
            ("--pid-file=" + dir_.Path() + "/server.pid").c_str(), "--innodb-buffer-pool-size=16M",
            "--skip-log-bin", static_cast<char*>(nullptr));
      _exit(127);
    }
    if (pid_ < 0) return "fork failed";
    for (int i = 0; i < 200; ++i) {
      if (Sql("SELECT 1").status == 0) break;
      if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
        pid_ = -1;
        return "mariadbd ended at start";
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    r = Sql(std::string("CREATE DATABASE ") + kDatabase + "; CREATE USER " + kUser + "@localhost IDENTIFIED BY '" +
            kPassword + "'; GRANT ALL ON " + kDatabase + ".* TO " + kUser + "@localhost;");
    if (r.status != 0) return "server setup failed: " + r.output;
    return {};
  }

  std::string Socket() const { return dir_.Path() + "/mysqld.sock"; }

  RunResult Sql(const std::string& statements) const {
    return RunCommand({"mariadb", "--no-defaults", "--socket=" + Socket(), "-uroot", "-N", "-B", "-e", statements}, 30);
  }

  // The table's columns in the server's own catalog, in column order.
  std::vector<std::string> Columns(const std::string& table) const {
    return Lines(Sql(std::string("SELECT column_name FROM information_schema.columns WHERE table_schema='") +
                     kDatabase + "' AND table_name='" + table + "' ORDER BY ordinal_position")
                     .output);
  }

  std::vector<std::string> Rows(const std::string& query) const {
    return Lines(Sql(std::string("USE ") + kDatabase + "; " + query).output);
  }

 private:
  TempDir dir_;
  pid_t pid_ = -1;
};

class MariaDbColumnUpdate : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    driver_ = FindOdbcDriver("libmaodbc.so");
    if (driver_.empty()) {
      skipReason_ = "MariaDB ODBC driver not installed";
      return;
    }
    if (!DriverManagerPresent()) {
      skipReason_ = "ODBC driver manager not installed";
      return;
    }
    if (!MariaDbServer::Installed()) {
      skipReason_ = "MariaDB server not installed";
      return;
    }
    auto start = std::chrono::steady_clock::now();
    server_ = std::make_unique<MariaDbServer>();
    startError_ = server_->Start();
    if (!startError_.empty()) server_.reset();
    std::cout << "MariaDB start: "
              << std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count()
              << " ms\n";
  }
  static void TearDownTestSuite() { server_.reset(); }

  void SetUp() override {
    if (!skipReason_.empty()) GTEST_SKIP() << skipReason_;
    // Everything it needs is installed, so a server that does not start is a failure.
    ASSERT_TRUE(server_) << startError_;
  }

  RunConfig MakeSetup(const std::string& domains) const {
    return RunConfig{dir_,
                 "[MariaDB]\nDriver=" + driver_ + "\n",
                 "[UsersMaria]\nDriver=MariaDB\nSOCKET=" + server_->Socket() + "\nDATABASE=" +
                     MariaDbServer::kDatabase + "\nUID=" + MariaDbServer::kUser + "\nPWD=" + MariaDbServer::kPassword +
                     "\n\n[Unreachable]\nDriver=MariaDB\nSOCKET=" + dir_.Path() + "/nobody.sock\nDATABASE=x\nUID=" +
                     MariaDbServer::kUser + "\nPWD=" + MariaDbServer::kPassword + "\n",
                 domains};
  }

  void ResetTables() const {
    RunResult r = server_->Sql(
        std::string("USE ") + MariaDbServer::kDatabase +
        "; DROP TABLE IF EXISTS mail_a_test, people, complete_c;"
        " CREATE TABLE mail_a_test (id INT, name VARCHAR(20), Quota INT);"
        " INSERT INTO mail_a_test VALUES (1, 'ann', 7), (2, 'bob', NULL), (3, 'cy', 9);"
        " CREATE TABLE people (id INT); INSERT INTO people VALUES (1), (2);"
        " CREATE TABLE complete_c (id INT, Fwd VARCHAR(30), Quota INT, Spam INT, Note VARCHAR(40));");
    ASSERT_EQ(r.status, 0) << r.output;
  }

  static inline std::unique_ptr<MariaDbServer> server_;
  static inline std::string driver_;
  static inline std::string skipReason_;
  static inline std::string startError_;
  TempDir dir_{"colupdate-run"};
};

constexpr const char* kColumnList =
    "; user settings columns\n"
    "Fwd,varchar(30),O'Brien's\n"
    "  Quota,int,5\n"
    "Spam,int,0\n"
    "Note,varchar(40)\n";

constexpr const char* kDomains =
    "[mail.a.test]\nFlags=0x20\nAuthDatabaseDLL=auth.dll*UsersMaria\n"
    "[b.test]\nFlags=0x23\nAuthDatabaseDLL=auth.dll*UsersMaria*people\n"
    "[c.test]\nFlags=32\nAuthDatabaseDLL=auth.dll*UsersMaria*complete_c\n"
    "[alias.test]\nFlags=0x20\nAuthDatabaseDLL=auth.dll*UsersMaria*ghost\nOfficial=b.test\n"
    "[local.test]\nFlags=0x1F\nAuthDatabaseDLL=auth.dll*UsersMaria*ghost\n";

TEST_F(MariaDbColumnUpdate, AddsTheMissingColumnsAndFillsTheirDefaults) {
  ResetTables();
  std::cout << "mail_a_test before: " << Join(server_->Columns("mail_a_test")) << "\n";
  std::cout << "people before:      " << Join(server_->Columns("people")) << "\n";

  RunResult r = MakeSetup(kDomains).RunUpdater(kColumnList, "Yes");

  std::cout << "mail_a_test after:  " << Join(server_->Columns("mail_a_test")) << "\n";
  std::cout << "people after:       " << Join(server_->Columns("people")) << "\n";
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(Contains(r.output, "DBUpdate returned 0"));
  EXPECT_EQ(server_->Columns("mail_a_test"),
            (std::vector<std::string>{"id", "name", "Quota", "Fwd", "Spam", "Note"}));
  EXPECT_EQ(server_->Columns("people"), (std::vector<std::string>{"id", "Fwd", "Quota", "Spam", "Note"}));
  EXPECT_EQ(server_->Columns("complete_c"), (std::vector<std::string>{"id", "Fwd", "Quota", "Spam", "Note"}));

  // Defaults land in every row of the new columns; a column the table had keeps its values.
  EXPECT_EQ(server_->Rows("SELECT id, Quota, Fwd, Spam, IFNULL(Note,'-') FROM mail_a_test ORDER BY id"),
            (std::vector<std::string>{"1\t7\tO'Brien's\t0\t-", "2\tNULL\tO'Brien's\t0\t-", "3\t9\tO'Brien's\t0\t-"}));
  EXPECT_EQ(server_->Rows("SELECT id, Quota, Fwd, Spam FROM people ORDER BY id"),
            (std::vector<std::string>{"1\t5\tO'Brien's\t0", "2\t5\tO'Brien's\t0"}));

  // The dialog lists the three external databases in order; aliases and other domains are not offered.
  std::size_t a = r.output.find("Dom - b.test DSN - UsersMaria Table - people");
  std::size_t c = r.output.find("Dom - c.test DSN - UsersMaria Table - complete_c");
  std::size_t m = r.output.find("Dom - mail.a.test DSN - UsersMaria Table - mail_a_test");
  ASSERT_NE(a, std::string::npos);
  ASSERT_NE(c, std::string::npos);
  ASSERT_NE(m, std::string::npos);
  EXPECT_TRUE(a < c && c < m);
  EXPECT_FALSE(Contains(r.output, "ghost"));
  // The complete table got no statement at all, and the password shows nowhere.
  EXPECT_TRUE(Contains(r.output, "ALTER TABLE people ADD"));
  EXPECT_FALSE(Contains(r.output, "complete_c ADD"));
  EXPECT_FALSE(Contains(r.output, "UPDATE complete_c"));
  EXPECT_FALSE(Contains(r.output, MariaDbServer::kPassword));
}

TEST_F(MariaDbColumnUpdate, OperatorChoices) {
  struct Case {
    const char* answers;
    int status;
    bool updated;
  } cases[] = {
      {"yes", 0, true},
      {"no,no", 0, true},    // No in the dialog, then not sure: the tables are updated after all
      {"no,yes", 0, false},  // continue without updating
      {"cancel", 6, false},
      {"", 6, false},        // no answer: nothing changes
  };
  for (const auto& c : cases) {
    ResetTables();
    RunResult r = MakeSetup("[b.test]\nFlags=0x20\nAuthDatabaseDLL=auth.dll*UsersMaria*people\n")
                      .RunUpdater("Fwd,varchar(30),x\n", c.answers);
    EXPECT_EQ(r.status, c.status) << c.answers;
    std::vector<std::string> expected = c.updated ? std::vector<std::string>{"id", "Fwd"} : std::vector<std::string>{"id"};
    EXPECT_EQ(server_->Columns("people"), expected) << c.answers;
  }
}

TEST_F(MariaDbColumnUpdate, UnreachableDatabaseGivesOpenErrorAndTheOthersAreStillUpdated) {
  ResetTables();
  RunResult r = MakeSetup(
                    "[a.test]\nFlags=0x20\nAuthDatabaseDLL=auth.dll*Unreachable*people\n"
                    "[b.test]\nFlags=0x20\nAuthDatabaseDLL=auth.dll*UsersMaria*people\n")
                    .RunUpdater("Fwd,varchar(30),x\n", "yes");
  EXPECT_EQ(r.status, 4);
  EXPECT_TRUE(Contains(r.output, "Open Error: The external database(s) could not be opened."));
  EXPECT_TRUE(Contains(r.output, "Initialize:SQLDriverConnect"));
  EXPECT_EQ(server_->Columns("people"), (std::vector<std::string>{"id", "Fwd"}));
  EXPECT_FALSE(Contains(r.output, MariaDbServer::kPassword));
}

TEST_F(MariaDbColumnUpdate, MissingTableGivesQueryError) {
  ResetTables();
  RunResult r = MakeSetup("[a.test]\nFlags=0x20\nAuthDatabaseDLL=auth.dll*UsersMaria*no_such_table\n")
                    .RunUpdater("Fwd,varchar(30),x\n", "yes");
  EXPECT_EQ(r.status, 5);
  EXPECT_TRUE(Contains(r.output, "Query Error: Current columns could not be queried"));
}

// Column lists that try to make the ALTER statement do more than add columns. Each must be refused
// as a whole: DBUpdate returns 2, no statement runs, and the table is exactly as it was.
TEST_F(MariaDbColumnUpdate, HostileColumnListsChangeNothing) {
  const std::string pad(254 - 16, 'x');  // "Fwd,varchar(30)," plus this fills a line to 254
  struct Case {
    const char* what;
    std::string list;
  } cases[] = {
      {"reserved name starts a DROP clause", "Fwd,varchar(30),x\nDROP,COLUMN password\n"},
      {"DROP with a known type", "Fwd,int\nDROP,int\n"},
      {"CHANGE clause", "CHANGE,password pw int\n"},
      {"MODIFY clause with a known type", "Fwd,int\nMODIFY,varchar(1)\n"},
      {"RENAME as a name", "RENAME,int\n"},
      {"type carrying a second clause", "Fwd,int,DROP COLUMN password\n"},
      {"type words that are no type", "Fwd,COLUMN password\n"},
      {"type with a statement after it", "Fwd,int; DROP TABLE users\n"},
      {"type with column options", "Fwd,varchar(30) not null\n"},
      {"type with a character set", "Fwd,varchar(30) character set latin1\n"},
      {"unbalanced size", "Fwd,int(5)),DROP COLUMN password\n"},
      {"name that is no identifier", "Fwd int,DROP COLUMN password,int\n"},
      {"line over 254 characters whose tail would drop a column",
       "Fwd,varchar(30)," + pad + "x,DROP COLUMN password\n"},
      {"over-long line that would cut a default", "Note,varchar(40)," + pad + "yy\n"},
      {"control bytes in the name", "Fwd\x1b[2J,int\n"},
      {"number default that is an expression", "Quota2,int,(SELECT 1)\n"},
  };
  for (const auto& c : cases) {
    RunResult reset = server_->Sql(std::string("USE ") + MariaDbServer::kDatabase +
                                   "; DROP TABLE IF EXISTS users;"
                                   " CREATE TABLE users (id INT, name VARCHAR(20), password VARCHAR(40), Quota INT);"
                                   " INSERT INTO users VALUES (1, 'ann', 'pw-a', 7), (2, 'bob', 'pw-b', NULL);");
    ASSERT_EQ(reset.status, 0) << reset.output;
    const std::vector<std::string> before = server_->Rows("SHOW CREATE TABLE users");
    const std::vector<std::string> rowsBefore = server_->Rows("SELECT * FROM users ORDER BY id");

    RunResult r = MakeSetup("[u.test]\nFlags=0x20\nAuthDatabaseDLL=auth.dll*UsersMaria*users\n").RunUpdater(c.list, "yes");

    EXPECT_EQ(r.status, 2) << c.what;
    EXPECT_TRUE(Contains(r.output, "DBUpdate returned 2")) << c.what;
    EXPECT_TRUE(Contains(r.output, "Column List Error")) << c.what;
    EXPECT_FALSE(Contains(r.output, "ALTER TABLE")) << c.what;
    EXPECT_FALSE(Contains(r.output, "UPDATE users")) << c.what;
    EXPECT_FALSE(Contains(r.output, "\x1b")) << c.what << ": control bytes are shown as numbers";
    EXPECT_EQ(server_->Rows("SHOW CREATE TABLE users"), before) << c.what;
    EXPECT_EQ(server_->Rows("SELECT * FROM users ORDER BY id"), rowsBefore) << c.what;
  }
}

// SQLite files: no server needed. The SQLite driver adds one column per statement.
class SqliteColumnUpdate : public ::testing::Test {
 protected:
  void SetUp() override {
    driver_ = FindOdbcDriver("libsqlite3odbc.so");
    if (driver_.empty()) GTEST_SKIP() << "SQLite ODBC driver not installed";
    if (FindProgram("sqlite3").empty()) GTEST_SKIP() << "sqlite3 not installed";
    if (!DriverManagerPresent()) GTEST_SKIP() << "ODBC driver manager not installed";
  }

  std::string Db() const { return dir_.Path() + "/users.sqlite"; }

  RunResult Sql(const std::string& statements) const { return RunCommand({"sqlite3", Db(), statements}, 30); }

  std::vector<std::string> Columns(const std::string& table) const {
    return Lines(Sql("SELECT name FROM pragma_table_info('" + table + "')").output);
  }

  RunConfig MakeSetup(const std::string& domains) const {
    return RunConfig{dir_, "[SQLite3]\nDriver=" + driver_ + "\n",
                 "[UsersLite]\nDriver=SQLite3\nDatabase=" + Db() + "\n", domains};
  }

  std::string driver_;
  TempDir dir_{"colupdate-sqlite"};
};

TEST_F(SqliteColumnUpdate, Outcomes) {
  struct Case {
    const char* what;
    const char* domains;
    const char* list;
    int status;
    const char* message;  // a caption and text that must appear, or ""
    std::vector<std::string> usersColumns;
    std::vector<std::string> rows;  // SELECT * FROM users
  } cases[] = {
      {"one missing column added with its default in every row",
       "[u.test]\nFlags=0x20\nAuthDatabaseDLL=a*UsersLite*users\n", "id,int\nname,varchar(9)\nFwd,varchar(30),it's\n",
       0, "", {"id", "name", "Fwd"}, {"1|ann|it's", "2|bob|it's"}},
      {"nothing missing: nothing changes", "[u.test]\nFlags=0x20\nAuthDatabaseDLL=a*UsersLite*users\n",
       "ID,int,1\nNAME,varchar(9),z\n", 0, "", {"id", "name"}, {"1|ann", "2|bob"}},
      {"two missing columns and no defaults: the failed ALTER is reported",
       "[u.test]\nFlags=0x20\nAuthDatabaseDLL=a*UsersLite*users\n", "A,int\nB,int\n", 3,
       "Alter Error: The Alter statement failed", {"id", "name"}, {"1|ann", "2|bob"}},
      {"table name that is not an identifier is refused before anything runs",
       "[u-x.test]\nFlags=0x20\nAuthDatabaseDLL=a*UsersLite\n", "Fwd,int\n", 4,
       "External Database Configuration Error: The table name \"u-x_test\"", {"id", "name"}, {"1|ann", "2|bob"}},
      {"DSN that would add a driver attribute is refused",
       "[u.test]\nFlags=0x20\nAuthDatabaseDLL=a*UsersLite;Driver=/tmp/x.so*users\n", "Fwd,int\n", 4,
       "External Database Configuration Error: The data source name", {"id", "name"}, {"1|ann", "2|bob"}},
      {"DSN that is not configured", "[u.test]\nFlags=0x20\nAuthDatabaseDLL=a*NoSuchSource*users\n", "Fwd,int\n", 4,
       "Open Error:", {"id", "name"}, {"1|ann", "2|bob"}},
      {"no external-database domain", "[u.test]\nFlags=0x1\nAuthDatabaseDLL=a*UsersLite*users\n", "Fwd,int\n", 0, "",
       {"id", "name"}, {"1|ann", "2|bob"}},
      {"statement text in the column list is refused",
       "[u.test]\nFlags=0x20\nAuthDatabaseDLL=a*UsersLite*users\n", "Fwd,int; DROP TABLE users\n", 2,
       "Column List Error: Line 1 of the column list was refused", {"id", "name"}, {"1|ann", "2|bob"}},
      {"number column with a text default is refused",
       "[u.test]\nFlags=0x20\nAuthDatabaseDLL=a*UsersLite*users\n", "Fwd,int,0; DELETE FROM users\n", 2,
       "Column List Error: Line 1", {"id", "name"}, {"1|ann", "2|bob"}},
  };
  for (const auto& c : cases) {
    std::filesystem::remove(Db());
    ASSERT_EQ(Sql("CREATE TABLE users (id INT, name VARCHAR(9)); INSERT INTO users VALUES (1,'ann'),(2,'bob');").status, 0);
    RunResult r = MakeSetup(c.domains).RunUpdater(c.list, "yes");
    EXPECT_EQ(r.status, c.status) << c.what;
    if (*c.message != '\0') {
      EXPECT_TRUE(Contains(r.output, c.message)) << c.what;
    }
    EXPECT_EQ(Columns("users"), c.usersColumns) << c.what;
    EXPECT_EQ(Lines(Sql("SELECT * FROM users ORDER BY id").output), c.rows) << c.what;
  }
}

TEST_F(SqliteColumnUpdate, SecondCallInTheSameProcessDoesTheSameWork) {
  RunConfig setup = MakeSetup("[u.test]\nFlags=0x20\nAuthDatabaseDLL=a*UsersLite*users\n");
  setup.dir.Write("odbcinst.ini", setup.drivers);
  setup.dir.Write("odbc.ini", setup.sources);
  std::string domains = setup.dir.Write("domains.ini", setup.domains);
  std::string list = setup.dir.Write("columns.txt", "Fwd,varchar(30),x\n");
  setenv("ODBCSYSINI", dir_.Path().c_str(), 1);
  setenv("ODBCINI", (dir_.Path() + "/odbc.ini").c_str(), 1);
  setenv("COLUPDATE_DOMAINS", domains.c_str(), 1);
  setenv("COLUPDATE_ANSWERS", "yes", 1);

  void* library = dlopen((BinDir() + "/libcolupdate.so").c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << dlerror();
  auto update = reinterpret_cast<int (*)(const char*)>(dlsym(library, "DBUpdate"));
  ASSERT_NE(update, nullptr);
  for (int call = 1; call <= 2; ++call) {
    std::filesystem::remove(Db());
    ASSERT_EQ(Sql("CREATE TABLE users (id INT); INSERT INTO users VALUES (1);").status, 0);
    // The scripted dialog writes its list to standard error: capture it for this call.
    std::string logPath = dir_.Path() + "/stderr-" + std::to_string(call) + ".txt";
    std::fflush(stderr);
    int saved = dup(STDERR_FILENO);
    ASSERT_TRUE(std::freopen(logPath.c_str(), "w", stderr) != nullptr);
    int result = update(list.c_str());
    std::fflush(stderr);
    dup2(saved, STDERR_FILENO);
    close(saved);
    std::ifstream logFile(logPath);
    std::string log((std::istreambuf_iterator<char>(logFile)), std::istreambuf_iterator<char>());

    EXPECT_EQ(result, 0) << "call " << call;
    EXPECT_EQ(Columns("users"), (std::vector<std::string>{"id", "Fwd"})) << "call " << call;
    std::size_t first = log.find("Dom - u.test DSN - UsersLite Table - users");
    ASSERT_NE(first, std::string::npos) << log;
    EXPECT_EQ(log.find("Dom - u.test", first + 1), std::string::npos) << "call " << call << " listed it twice:\n" << log;
  }
  unsetenv("COLUPDATE_ANSWERS");
  unsetenv("COLUPDATE_DOMAINS");
}

// Outcomes decided before any database is reached.
class ColumnUpdateRun : public ::testing::Test {
 protected:
  TempDir dir_{"colupdate-args"};
  RunConfig setup_{dir_, "", "", "[u.test]\nFlags=0x20\nAuthDatabaseDLL=a*Nowhere*users\n"};
};

TEST_F(ColumnUpdateRun, MissingDriverManager) {
  for (const char* list : {"", "A,int\n"}) {
    RunResult r = setup_.RunUpdater(list, "yes", {"COLUPDATE_ODBC_LIBRARY=" + dir_.Path() + "/libodbc.so.2"});
    EXPECT_EQ(r.status, 7) << list;
    EXPECT_TRUE(Contains(r.output, "DBUpdate returned 7")) << list;
  }
  RunResult notOdbc = setup_.RunUpdater("A,int\n", "yes", {"COLUPDATE_ODBC_LIBRARY=libm.so.6"});
  EXPECT_EQ(notOdbc.status, 8);
}

TEST_F(ColumnUpdateRun, ListProblems) {
  if (!DriverManagerPresent()) GTEST_SKIP() << "ODBC driver manager not installed";
  struct Case {
    const char* what;
    std::string list;  // empty: no path given
    int status;
    const char* message;
  } cases[] = {
      {"no path", "", 1, "Parameter Error: No column list file was passed to DBUpdate"},
      {"last line empty", "A,int\n\n", 2, "Column List Error: Either the column list file could not be opened"},
      {"comments only", "; nothing\n;here\n", 2, "Column List Error: Either"},
      {"line without a comma", "A,int\nB\n", 2, "Column List Error: Either"},
      {"long line: an error for that line, not split", "A,varchar(30)," + std::string(300, 'x') + "\n", 2,
       "Line 1 of the column list was refused: the line is longer than 254 characters"},
  };
  for (const auto& c : cases) {
    RunResult r = setup_.RunUpdater(c.list, "yes");
    EXPECT_EQ(r.status, c.status) << c.what;
    EXPECT_TRUE(Contains(r.output, c.message)) << c.what;
    EXPECT_FALSE(Contains(r.output, "External Database: External Databases")) << c.what;
  }
  // A path that does not exist.
  RunResult missing = RunCommand({"env", "COLUPDATE_ANSWERS=yes", "ASAN_OPTIONS=detect_leaks=0", BinDir() + "/colupdate-run",
                           dir_.Path() + "/no-such-list.txt"});
  EXPECT_EQ(missing.status, 2);
  EXPECT_TRUE(Contains(missing.output, "Column List Error"));
}

TEST_F(ColumnUpdateRun, HelpAndOptionsAreNoFileNames) {
  RunResult help = RunCommand({"env", "ASAN_OPTIONS=detect_leaks=0", BinDir() + "/colupdate-run", "--help"});
  EXPECT_EQ(help.status, 0) << help.output;
  EXPECT_TRUE(Contains(help.output, "usage:")) << help.output;
  EXPECT_FALSE(Contains(help.output, "DBUpdate returned")) << help.output;
  RunResult unknown = RunCommand({"env", "ASAN_OPTIONS=detect_leaks=0", BinDir() + "/colupdate-run", "--frobnicate"});
  EXPECT_EQ(unknown.status, 64) << unknown.output;
  EXPECT_TRUE(Contains(unknown.output, "unknown option --frobnicate")) << unknown.output;
  EXPECT_FALSE(Contains(unknown.output, "DBUpdate returned")) << unknown.output;
}

TEST_F(ColumnUpdateRun, WithoutDisplayOrAnswersNothingIsAskedOrChanged) {
  if (!DriverManagerPresent()) GTEST_SKIP() << "ODBC driver manager not installed";
  std::string domains = dir_.Write("domains.ini", "[u.test]\nFlags=0x20\nAuthDatabaseDLL=a*Nowhere*users\n");
  std::string list = dir_.Write("columns.txt", "A,int\n");
  RunResult r = RunCommand({"env", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", "-u", "QT_QPA_PLATFORM", "-u",
                            "COLUPDATE_ANSWERS", "COLUPDATE_DOMAINS=" + domains, "ASAN_OPTIONS=detect_leaks=0",
                            BinDir() + "/colupdate-run", list},
                           30);
  EXPECT_EQ(r.status, 6) << r.output;
  EXPECT_TRUE(Contains(r.output, "no display to ask on")) << r.output;
  EXPECT_TRUE(Contains(r.output, "Dom - u.test DSN - Nowhere Table - users")) << r.output;
  EXPECT_FALSE(Contains(r.output, "Open Error")) << r.output;
}

}  // namespace
