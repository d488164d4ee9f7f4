// The LDAP page against slapd in its default configuration (no version 2 binds), in a namespace: the
// accented names show as text, the rows are the ones ldapsearch lists, and a picture is left to look at.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include <algorithm>
#include <string>
#include <vector>

#include "app/report_list.h"
#include "ldap/ui/ldap_page.h"
#include "net/settings.h"
#include "slapd_directory.h"

namespace tralbex::testing {
namespace {

// The values of one attribute in ldapsearch's LDIF, base64 forms decoded.
std::vector<std::string> LdifValues(const std::string& ldif, const std::string& type) {
  std::vector<std::string> out;
  std::size_t at = 0;
  while (at < ldif.size()) {
    std::size_t end = ldif.find('\n', at);
    if (end == std::string::npos) end = ldif.size();
    const std::string line = ldif.substr(at, end - at);
    at = end + 1;
    if (line.rfind(type + ":: ", 0) == 0)
      out.push_back(LdifBase64Decode(line.substr(type.size() + 3)));
    else if (line.rfind(type + ": ", 0) == 0)
      out.push_back(line.substr(type.size() + 2));
  }
  std::sort(out.begin(), out.end());
  return out;
}

TEST(LdapPageAgainstSlapd, AccentedNamesAsLdapsearchListsThem) {
  TRALBEX_REQUIRE_NETNS();
  TRALBEX_REQUIRE_PROGRAM("slapd");
  TRALBEX_REQUIRE_PROGRAM("slapadd");
  TRALBEX_REQUIRE_PROGRAM("ldapsearch");
  SlapdDirectory directory;
  ASSERT_TRUE(directory.Ok()) << directory.Error();
  const std::string people = std::string("ou=people,") + kLdapBase;
  // uid contains "a": only the three people with accented names (the others are u0 .. u319).
  RunResult theirs = directory.Ns().Exec({"ldapsearch", "-x", "-LLL", "-o", "ldif-wrap=no", "-H",
                                          std::string("ldap://") + kLdapAddress + "/", "-b", people, "(uid=*a*)",
                                          "cn", "l"});
  ASSERT_EQ(theirs.status, 0) << theirs.output;
  const std::vector<std::string> names = LdifValues(theirs.output, "cn");
  ASSERT_EQ(names.size(), 3u) << theirs.output;

  EnterNetns inside(directory.Ns());
  ASSERT_TRUE(inside.Entered());
  MemorySettingsStore settings;
  PageServices services(settings);
  CToolLDAP page(services);
  page.resize(900, 360);
  page.show();
  page.EnsureInitialized();
  page.HostCombo()->setEditText(QString::fromLatin1(kLdapAddress));
  page.FieldCombo()->setEditText(QStringLiteral("uid"));
  page.OperatorCombo()->setCurrentText(QStringLiteral("contains"));
  page.SearchCombo()->setEditText(QStringLiteral("a"));
  page.SearchRoot()->setText(QString::fromStdString(people));
  page.PressStart();
  QElapsedTimer waiting;
  waiting.start();
  while ((page.RunState.load() != Idle || waiting.elapsed() < 50) && waiting.elapsed() < 15000) QTest::qWait(10);
  QTest::qWait(50);  // let queued texts land
  ASSERT_EQ(page.RunState.load(), Idle);

  CFListCtrl* list = page.Results();
  std::vector<std::string> shown;
  for (int i = 0; i < list->ItemCount(); ++i) shown.push_back(list->ItemText(i, 0).toStdString());
  std::sort(shown.begin(), shown.end());
  // The page's cells are the server's UTF-8 as text, exactly as ldapsearch decodes them.
  EXPECT_EQ(shown, names);
  EXPECT_NE(std::find(shown.begin(), shown.end(), "Jos\xC3\xA9 N\xC3\xBA\xC3\xB1" "ez"), shown.end());
  EXPECT_EQ(page.findChild<QLabel*>(QStringLiteral("status"))->text(), QStringLiteral("completed"));
  QDir().mkpath(QStringLiteral(TRALBEX_PICTURE_DIR));
  page.grab().save(QStringLiteral(TRALBEX_PICTURE_DIR "/ldap_page_slapd_accents.png"));
}

}  // namespace
}  // namespace tralbex::testing
