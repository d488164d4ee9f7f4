// The SNMP page and the object selector against a scripted agent on 127.0.0.1.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTreeWidget>

#include "snmp/mib.h"
#include "snmp/test_agent.h"
#include "snmp/ui/object_selector.h"
#include "snmp/ui/snmp_page.h"

namespace tralbex {
namespace {

using namespace testing_snmp;

void LoadShippedMib() { EnsureMibLoaded(std::string(std::getenv("TRALBEX_SOURCE_DIR")) + "/src/snmp/mib.txt"); }

struct PageFixture {
  MemorySettingsStore settings;
  PageServices services{settings};
  std::unique_ptr<CTPsnmp> page;
  TestAgent agent;

  PageFixture() {
    LoadShippedMib();
    agent.AddStandard();
    agent.Start();
  }
  void Make() {
    page = std::make_unique<CTPsnmp>(services);
    page->resize(760, 420);
    page->show();
    page->EnsureInitialized();
    page->SetAgentPort(agent.Port());
    page->SetReplyTimeout(3000);
  }
  QString Output() const { return page->Output()->toPlainText(); }
  bool WaitIdle(int ms = 10000) {
    QElapsedTimer t;
    t.start();
    while (page->RunState.load() != Idle && t.elapsed() < ms) QTest::qWait(10);
    QTest::qWait(30);
    return page->RunState.load() == Idle;
  }
  void Start(const QString& what, SnmpMode mode, int version = 0) {
    page->HostCombo()->setEditText("127.0.0.1");
    page->Community()->setText("public");
    page->What()->setText(what);
    page->ModeButton(mode)->setChecked(true);
    page->Version()->setCurrentIndex(version);
    page->StartButton()->click();
  }
};

TEST(SnmpPage, InitialisationFromSettings) {
  {
    PageFixture f;
    f.Make();
    EXPECT_EQ(f.page->Community()->text(), "wexalt");
    EXPECT_EQ(f.page->What()->text(), "*sysInfo");
    EXPECT_TRUE(f.page->ModeButton(SnmpMode::kGetNext)->isChecked());
    EXPECT_EQ(f.page->Version()->currentText(), "1");
    EXPECT_TRUE(f.page->findChild<QRadioButton*>("monitor")->isHidden());
    EXPECT_TRUE(f.page->findChild<QLineEdit*>("delay")->isHidden());
    EXPECT_EQ(f.page->StartButton()->text(), "&Start");
  }
  PageFixture f;
  f.settings.WriteTextSetting("SNMP", "Community", "ro");
  f.settings.WriteTextSetting("SNMP", "What", "ifTable");
  f.settings.WriteIntSetting("SNMP", "How", 2);
  f.settings.WriteTextSetting("SNMP", "Version", "2c");
  f.settings.WriteTextSetting("SNMP", "Name0", "agent.test");
  f.Make();
  EXPECT_EQ(f.page->Community()->text(), "ro");
  EXPECT_EQ(f.page->What()->text(), "ifTable");
  EXPECT_TRUE(f.page->ModeButton(SnmpMode::kWalk)->isChecked());
  EXPECT_EQ(f.page->Version()->currentText(), "2c");
  EXPECT_EQ(f.page->HostCombo()->itemText(0), "agent.test");
}

TEST(SnmpPage, GetWritesSettingsAndShowsTheValue) {
  PageFixture f;
  f.Make();
  f.Start("sysDescr.0", SnmpMode::kGet);
  ASSERT_TRUE(f.WaitIdle());
  EXPECT_EQ(f.Output(), "sysDescr.0=\"Test agent 1.0\"\n\n");
  EXPECT_EQ(f.page->What()->text(), "1.3.6.1.2.1.1.1.0");
  EXPECT_EQ(f.settings.ReadTextSetting("SNMP", "What", ""), "sysDescr.0");
  EXPECT_EQ(f.settings.ReadTextSetting("SNMP", "Community", ""), "public");
  EXPECT_EQ(f.settings.ReadIntSetting("SNMP", "How", -1), 0);
  EXPECT_EQ(f.settings.ReadTextSetting("SNMP", "Name0", ""), "127.0.0.1");
  EXPECT_EQ(f.page->JobTitle, "SNMP 127.0.0.1");
  EXPECT_EQ(f.page->StartButton()->text(), "&Start");
  EXPECT_FALSE(f.page->Animating());
}

TEST(SnmpPage, GetNextSteps) {
  PageFixture f;
  f.Make();
  f.Start("1.3.6.1.2.1.1", SnmpMode::kGetNext);
  ASSERT_TRUE(f.WaitIdle());
  EXPECT_EQ(f.page->What()->text(), "1.3.6.1.2.1.1.1.0");
  f.page->StartButton()->click();
  ASSERT_TRUE(f.WaitIdle());
  EXPECT_EQ(f.page->What()->text(), "1.3.6.1.2.1.1.2.0");
  EXPECT_EQ(f.Output(), "sysDescr.0=\"Test agent 1.0\"\n\nsysObjectID.0=enterprises.8072.3.2.10\n\n");
}

TEST(SnmpPage, WalkShowsATableAndLeavesAPicture) {
  PageFixture f;
  f.Make();
  f.Start("ifTable", SnmpMode::kWalk, 1);
  ASSERT_TRUE(f.WaitIdle());
  EXPECT_EQ(f.Output(), "ifIndex.1\t1\t2\t3\nifDescr.1\tlo\teth0\teth1\nifInOctets.1\t1000\t2000\t3000\n");
  EXPECT_EQ(f.page->What()->text(), "1.3.6.1.2.1.2.2") << "the object of the run again";
  EXPECT_GT(f.page->Output()->tabStopDistance(), 40);
  EXPECT_EQ(f.settings.ReadTextSetting("SNMP", "Version", ""), "2c");
  QDir().mkpath(QStringLiteral(TRALBEX_PICTURE_DIR));
  f.page->grab().save(QStringLiteral(TRALBEX_PICTURE_DIR "/snmp_page_walk.png"));
}

TEST(SnmpPage, StopDuringAWalk) {
  PageFixture f;
  f.agent.silent = true;
  f.Make();
  f.page->SetReplyTimeout(8000);
  f.Start("ifTable", SnmpMode::kWalk);
  QElapsedTimer t;
  t.start();
  // Stop while the worker waits for the reply to its first request.
  while ((!f.page->SocketOpen() || f.agent.requests.load() == 0) && t.elapsed() < 3000) QTest::qWait(5);
  EXPECT_EQ(f.page->StartButton()->text(), "&Stop");
  f.page->StartButton()->click();  // Stop
  ASSERT_TRUE(f.WaitIdle(3000));
  EXPECT_LT(t.elapsed(), 2500);
  EXPECT_EQ(f.Output(), "return code=10004 (Timed out)\n\n**cancelled**\n");
  EXPECT_EQ(f.page->StartButton()->text(), "&Start");
}

TEST(SnmpPage, UnknownObject) {
  PageFixture f;
  f.Make();
  f.Start("nosuchobject", SnmpMode::kGet);
  ASSERT_TRUE(f.WaitIdle());
  EXPECT_EQ(f.Output(), "nosuchobject - Unknown object\n\n");
  EXPECT_EQ(f.agent.requests.load(), 0);
}

TEST(SnmpPage, SelectButtonPutsTheChoiceInWhat) {
  PageFixture f;
  f.Make();
  f.page->What()->setText("sysDescr.0");
  std::string seen;
  f.page->SetSelector([&](QWidget*, std::string& object) {
    seen = object;
    object = "1.3.6.1.2.1.1.5.0";
    return true;
  });
  f.page->SelectButton()->click();
  EXPECT_EQ(seen, "sysDescr.0");
  EXPECT_EQ(f.page->What()->text(), "1.3.6.1.2.1.1.5.0");
}

TEST(SnmpSelector, OpensOnTheCurrentObject) {
  LoadShippedMib();
  struct Case {
    const char* description;
    QString object;
    QString instance;
    QString selected;  // the node's name, empty: none
    QString objectEdit;
    QString instanceEdit;
  };
  const Case cases[] = {
      {"a name with its instance", "sysDescr.0", "", "sysDescr", "1.3.6.1.2.1.1.1", "0"},
      {"a name", "ifTable", "", "ifTable", "1.3.6.1.2.1.2.2", ""},
      {"the system group", "*sysinfo", "", "system", "1.3.6.1.2.1.1", ""},
      {"a dotted identifier with an instance", "1.3.6.1.2.1.2.2.1.2.3", "", "ifDescr", "1.3.6.1.2.1.2.2.1.2", "3"},
      {"an instance given apart", "ifDescr", "7", "ifDescr", "1.3.6.1.2.1.2.2.1.2", "7"},
      {"unknown and unplaced", "2.99.1.1", "", "", "2.99.1.1", ""},
  };
  for (const auto& c : cases) {
    CMibSelectorDlg dialog(c.object, c.instance);
    QTreeWidgetItem* current = dialog.Tree()->currentItem();
    EXPECT_EQ(current ? current->text(0) : QString(), c.selected) << c.description;
    EXPECT_EQ(dialog.ObjectEdit()->text(), c.objectEdit) << c.description;
    EXPECT_EQ(dialog.InstanceEdit()->text(), c.instanceEdit) << c.description;
  }
}

TEST(SnmpSelector, SelectionRebuildsTheIdentifierAndLeavesAPicture) {
  LoadShippedMib();
  CMibSelectorDlg dialog("sysDescr.0", "");
  dialog.resize(420, 520);
  dialog.show();
  EXPECT_EQ(dialog.windowTitle(), "SNMP Object Selector");
  QTreeWidgetItem* sysDescr = dialog.Tree()->currentItem();
  ASSERT_NE(sysDescr, nullptr);
  QTreeWidgetItem* system = sysDescr->parent();
  dialog.Tree()->setCurrentItem(system->child(4));  // sysName
  EXPECT_EQ(dialog.ObjectId(), "1.3.6.1.2.1.1.5");
  EXPECT_EQ(dialog.Instance(), "0");
  dialog.Tree()->setCurrentItem(sysDescr);
  QTest::qWait(20);
  QDir().mkpath(QStringLiteral(TRALBEX_PICTURE_DIR));
  dialog.grab().save(QStringLiteral(TRALBEX_PICTURE_DIR "/snmp_selector.png"));
  // The instance limit of the edit.
  dialog.InstanceEdit()->setText(QString(80, '1'));
  EXPECT_EQ(dialog.Instance().size(), kSelectorMaxInstance);
}

}  // namespace
}  // namespace tralbex
