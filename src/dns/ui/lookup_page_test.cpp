// The Lookup page driven offscreen: the type list, the settings it keeps, Start and Stop.
#include <gtest/gtest.h>

#include <QAbstractItemView>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <cstdlib>
#include <memory>

#include "dns/lookup_kit.h"
#include "dns/ui/lookup_page.h"

namespace tralbex {
namespace {

QStringList Items(QComboBox* combo) {
  QStringList items;
  for (int i = 0; i < combo->count(); ++i) items << combo->itemText(i);
  return items;
}

const QStringList kAllTypes = {"A (address from name)",   "ALL (all applicable information)",
                               "CNAME (change name)",     "HINFO (host information)",
                               "MX (mail exchanger)",     "NS (name servers)",
                               "PTR (name from address)", "SOA (start of authority)",
                               "ZONE (zone listing)",
                               "AAAA (IPv6 address)",
                               "TXT (text)",
                               "SRV (service location)",
                               "NAPTR (naming authority pointer)",
                               "CAA (certification authorities)",
                               "SSHFP (SSH key fingerprint)",
                               "TLSA (TLS certificate association)",
                               "SVCB (service binding)",
                               "HTTPS (HTTPS service binding)",
                               "DS (delegation signer)",
                               "DNSKEY (DNSSEC key)",
                               "RRSIG (DNSSEC signature)",
                               "NSEC (next secure)",
                               "NSEC3 (hashed next secure)",
                               "NSEC3PARAM (NSEC3 parameters)"};
const QStringList kResolverTypes = {"A (address from name)", "PTR (name from address)"};

// Waits, keeping the GUI alive, until `done` or `ms` pass; true when done.
template <class F>
bool WaitFor(F done, int ms) {
  QElapsedTimer t;
  t.start();
  while (!done()) {
    if (t.elapsed() > ms) return false;
    QTest::qWait(10);
  }
  return true;
}

class LookupPageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    resolvConf_ = dir_.filePath("resolv.conf").toStdString();
    WriteResolvConf("nameserver 127.0.0.1\n");
  }
  void WriteResolvConf(const char* text) {
    FILE* f = std::fopen(resolvConf_.c_str(), "w");
    std::fputs(text, f);
    std::fclose(f);
  }
  CToolLookup& Page() {
    if (!page_) {
      page_ = std::make_unique<CToolLookup>(services_, resolvConf_);
      page_->resize(760, 420);
      page_->EnsureInitialized();
    }
    return *page_;
  }
  void TearDown() override {
    if (page_) page_->ShutdownWorkers();
  }

  QTemporaryDir dir_;
  std::string resolvConf_;
  MemorySettingsStore settings_;
  PageServices services_{settings_};
  std::unique_ptr<CToolLookup> page_;
};

TEST_F(LookupPageTest, TypeListFollowsTheServer) {
  CToolLookup& page = Page();
  EXPECT_EQ(Items(page.ServerCombo()), (QStringList{"(stack)", "127.0.0.1"}));
  EXPECT_EQ(page.ServerCombo()->currentIndex(), 1) << "the first server after (stack) is selected";
  EXPECT_EQ(Items(page.TypeList()), kAllTypes);
  EXPECT_FALSE(page.ResolverMode());

  page.TypeList()->setCurrentIndex(4);
  page.ServerCombo()->setCurrentIndex(0);
  EXPECT_EQ(Items(page.TypeList()), kResolverTypes);
  EXPECT_EQ(page.TypeList()->currentIndex(), 0);
  EXPECT_TRUE(page.ResolverMode());

  page.ServerCombo()->setEditText("10.0.0.53");
  EXPECT_EQ(Items(page.TypeList()), kAllTypes);
  EXPECT_EQ(page.TypeList()->currentIndex(), 0) << "the first entry is selected after the switch";
  page.TypeList()->setCurrentIndex(7);
  page.ServerCombo()->setEditText("10.0.0.54");
  EXPECT_EQ(page.TypeList()->currentIndex(), 7) << "another server keeps the list as it is";
}

TEST_F(LookupPageTest, StartsFromTheStoredSettings) {
  WriteResolvConf("nameserver 10.0.0.2\nnameserver 10.0.0.9\n");
  settings_.WriteIntSetting("Lookup", "SelectedType", 5);
  settings_.WriteIntSetting("Lookup", "Verbose", 1);
  settings_.WriteTextSetting("Lookup", "DNS0", "10.0.0.9");
  settings_.WriteTextSetting("Lookup", "DNS1", "(stack)");
  settings_.WriteTextSetting("Lookup", "Name0", "host1.zone.test");
  CToolLookup& page = Page();
  EXPECT_EQ(Items(page.ServerCombo()), (QStringList{"(stack)", "10.0.0.9", "10.0.0.2"}))
      << "a configured server already in the history is not added twice";
  EXPECT_EQ(page.ServerCombo()->currentText(), "10.0.0.9");
  EXPECT_EQ(page.TypeList()->currentText(), "NS (name servers)");
  EXPECT_TRUE(page.VerboseBox()->isChecked());
  EXPECT_EQ(page.HostCombo()->currentText(), "host1.zone.test");
  EXPECT_EQ(page.RunState.load(), Idle);
}

TEST_F(LookupPageTest, OnlyTheResolverWhenNoServerIsKnown) {
  WriteResolvConf("");
  CToolLookup& page = Page();
  EXPECT_EQ(Items(page.ServerCombo()), QStringList{"(stack)"});
  EXPECT_EQ(page.ServerCombo()->currentText(), "(stack)");
  EXPECT_EQ(Items(page.TypeList()), kResolverTypes);
}

TEST_F(LookupPageTest, StopDuringTheReplyWaitCancelsWithinASecond) {
  CToolLookup& page = Page();
  // Nothing answers DNS on this loopback address, so the worker waits for its reply.
  page.ServerCombo()->setEditText("127.0.0.77");
  page.TypeList()->setCurrentIndex(4);
  page.VerboseBox()->setChecked(true);
  page.HostCombo()->setEditText("host1.zone.test");
  page.PressStart();
  ASSERT_TRUE(WaitFor([&] { return page.StartButton()->text() == "&Stop"; }, 3000));
  EXPECT_TRUE(page.Animating());
  EXPECT_EQ(settings_.ReadIntSetting("Lookup", "Verbose", -1), 1);
  EXPECT_EQ(settings_.ReadIntSetting("Lookup", "SelectedType", -1), 4);
  EXPECT_EQ(settings_.ReadTextSetting("Lookup", "DNS0", ""), "127.0.0.77");
  EXPECT_EQ(settings_.ReadTextSetting("Lookup", "Name0", ""), "host1.zone.test");
  EXPECT_EQ(page.TypeList()->currentIndex(), 4) << "saving the server history keeps the chosen type";
  EXPECT_EQ(page.JobTitle, "Lookup host1.zone.test");

  QTest::qWait(300);
  QElapsedTimer stop;
  stop.start();
  page.PressStart();
  ASSERT_TRUE(WaitFor([&] { return page.Output()->toPlainText().contains("*** cancelled ***"); }, 3000));
  EXPECT_LT(stop.elapsed(), 1300);
  ASSERT_TRUE(WaitFor([&] { return page.StartButton()->text() == "&Start"; }, 2000));
  EXPECT_FALSE(page.Animating());
  EXPECT_EQ(page.RunState.load(), Idle);
  EXPECT_EQ(page.Output()->toPlainText(), "*** cancelled ***\n");
}

TEST_F(LookupPageTest, EmptyHostStartsNothing) {
  CToolLookup& page = Page();
  page.HostCombo()->setEditText("   ");
  page.PressStart();
  EXPECT_EQ(page.RunState.load(), Idle);
  EXPECT_FALSE(page.Animating());
  EXPECT_FALSE(settings_.Has("Lookup", "Verbose"));
}

// Renders the page after a real run, for looking at it: run inside a namespace with a name server,
//   TRALBEX_LOOKUP_SERVER=10.53.0.1 TRALBEX_LOOKUP_NAME=zone.test TRALBEX_LOOKUP_SHOT=lookup.png dns_gui_test
TEST_F(LookupPageTest, PictureAfterARun) {
  const char* shot = std::getenv("TRALBEX_LOOKUP_SHOT");
  const char* server = std::getenv("TRALBEX_LOOKUP_SERVER");
  const char* name = std::getenv("TRALBEX_LOOKUP_NAME");
  if (!shot || !server || !name) GTEST_SKIP() << "only run by hand against a name server";
  // TRALBEX_LOOKUP_TYPE picks the type by its command-line spelling (MX when not given).
  const char* type = std::getenv("TRALBEX_LOOKUP_TYPE");
  CToolLookup& page = Page();
  page.ServerCombo()->setEditText(server);
  page.TypeList()->setCurrentIndex(static_cast<int>(LookupTypeIndex(type ? type : "MX").value_or(4)));
  page.VerboseBox()->setChecked(true);
  page.HostCombo()->setEditText(name);
  page.show();
  page.PressStart();
  ASSERT_TRUE(WaitFor([&] { return page.Output()->toPlainText().contains("**complete**"); }, 20000));
  ASSERT_TRUE(WaitFor([&] { return page.StartButton()->text() == "&Start"; }, 2000));
  QTest::qWait(50);
  EXPECT_TRUE(page.grab().save(shot));
  // With TRALBEX_LOOKUP_LIST_SHOT, also the type list as it drops down.
  if (const char* listShot = std::getenv("TRALBEX_LOOKUP_LIST_SHOT")) {
    page.TypeList()->showPopup();
    QTest::qWait(100);
    EXPECT_TRUE(page.TypeList()->view()->window()->grab().save(listShot));
    page.TypeList()->hidePopup();
  }
}

}  // namespace
}  // namespace tralbex
