// GUI tests of the Throughput page, driven offscreen with a scripted ICMP echo.
#include <gtest/gtest.h>

#include "gui/gui_test_util.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>

#include "app/report_list.h"
#include "net/settings.h"
#include "throughput/ui/meter_page.h"
#include "throughput/ui/rate_chart.h"

namespace tralbex {
namespace {

using ::tralbex::testing::WaitFor;

class MeterPageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    services = std::make_unique<PageServices>(store);
  }
  void TearDown() override {
    if (page) page->ShutdownWorkers();
    page.reset();
  }
  CToolMeter* Open() {
    page = std::make_unique<CToolMeter>(*services);
    page->resize(900, 500);
    page->EnsureInitialized();
    return page.get();
  }
  QSpinBox* Spin(const char* name) { return page->findChild<QSpinBox*>(QString::fromLatin1(name)); }
  bool RunTo(const QString& host) {
    page->HostCombo()->setEditText(host);
    page->PressStart();
    return WaitFor([this] { return page->RunState.load() == Idle && !page->Animating(); });
  }
  MemorySettingsStore store;
  std::unique_ptr<PageServices> services;
  std::unique_ptr<CToolMeter> page;
};

TEST_F(MeterPageTest, OpensInReportViewWithTheNoteAndTheStoredSettings) {
  store.WriteIntSetting("Meter", "PktCount", 7);
  store.WriteIntSetting("Meter", "UseTCP", 1);
  Open();
  EXPECT_TRUE(page->ReportView());
  EXPECT_TRUE(page->ReportList()->isVisibleTo(page.get()));
  EXPECT_FALSE(page->Output()->isVisibleTo(page.get()));
  EXPECT_EQ(page->findChild<QPushButton*>("viewToggle")->text(), "&List View");
  EXPECT_TRUE(page->Output()->toPlainText().startsWith("Note: Reported speed will vary"));
  EXPECT_EQ(Spin("count")->value(), 7);
  EXPECT_EQ(Spin("size")->value(), 1024);
  EXPECT_TRUE(page->findChild<QCheckBox*>("tcp")->isChecked());
  page->ToggleView();
  EXPECT_FALSE(page->ReportView());
  EXPECT_TRUE(page->Output()->isVisibleTo(page.get()));
  EXPECT_EQ(page->findChild<QPushButton*>("viewToggle")->text(), "&Report View");
  EXPECT_EQ(page->GetPrintSource().text, page->Output());
}

TEST_F(MeterPageTest, RunAddsLinesRowsChartPointsAndTheSummary) {
  Open();
  int calls = 0;
  page->echo = [&calls](ProbeContext&) { return ++calls == 3 ? 11010 : 0; };
  Spin("count")->setValue(250);  // clamped to 100 ...
  Spin("count")->setValue(5);
  Spin("size")->setValue(20);    // ... and this to 56
  Spin("delay")->setValue(1);    // 100
  Spin("timeout")->setValue(1);  // 500
  ASSERT_TRUE(RunTo("127.0.0.1"));
  EXPECT_EQ(Spin("size")->value(), 56);
  EXPECT_EQ(Spin("delay")->value(), 100);
  EXPECT_EQ(Spin("timeout")->value(), 500);
  EXPECT_EQ(store.ReadIntSetting("Meter", "PktSize", 0), 56);
  EXPECT_EQ(store.ReadIntSetting("Meter", "Delay", 0), 100);

  CFListCtrl* list = page->ReportList();
  ASSERT_EQ(list->ItemCount(), 5);
  EXPECT_EQ(list->ItemText(0, 0), "1");
  EXPECT_EQ(list->ItemText(0, 1), "56 B");
  EXPECT_EQ(list->ItemText(0, 5), "Success");
  EXPECT_EQ(list->ItemText(2, 0), "3");
  EXPECT_EQ(list->ItemText(2, 5), "Timed Out");
  EXPECT_EQ(page->Chart()->PointCount(), 4);
  EXPECT_EQ(page->Stats().packets(), 4u);
  const QString text = page->Output()->toPlainText();
  EXPECT_TRUE(text.contains("Check 127.0.0.1 5/56/500/100; Start time ")) << text.toStdString();
  EXPECT_EQ(text.count("Pkt:"), 4);
  EXPECT_TRUE(text.contains("recv error Timed Out"));
  EXPECT_TRUE(text.contains("End time "));
  EXPECT_TRUE(text.contains("4 packets, 448 bytes in ")) << text.toStdString();
  EXPECT_TRUE(page->StatusLine()->text().startsWith("4 packets, 448 bytes in "));
  EXPECT_EQ(page->StartButton()->text(), "&Start");
  EXPECT_TRUE(Spin("count")->isEnabled());
  EXPECT_EQ(page->JobTitle, "Throughput 127.0.0.1");
}

TEST_F(MeterPageTest, NoAnswerSaysNoResponse) {
  Open();
  page->echo = [](ProbeContext&) { return 11010; };
  Spin("count")->setValue(2);
  Spin("delay")->setValue(100);
  ASSERT_TRUE(RunTo("127.0.0.1"));
  EXPECT_EQ(page->ReportList()->ItemCount(), 2);
  EXPECT_EQ(page->Chart()->PointCount(), 0);
  EXPECT_EQ(page->StatusLine()->text(), "0 packets, 0 bytes in 0.00 ms. average:no response median:0 bits/sec");
}

TEST_F(MeterPageTest, StopEndsTheRun) {
  Open();
  page->echo = [](ProbeContext&) { return 0; };
  Spin("count")->setValue(100);
  Spin("delay")->setValue(5000);
  page->HostCombo()->setEditText("127.0.0.1");
  page->PressStart();
  ASSERT_TRUE(WaitFor([this] { return page->ReportList()->ItemCount() == 1; }, 3000));
  EXPECT_EQ(page->StartButton()->text(), "&Stop");
  page->PressStart();
  EXPECT_TRUE(WaitFor([this] { return page->RunState.load() == Idle && !page->Animating(); }, 1500));
  EXPECT_EQ(page->ReportList()->ItemCount(), 1);
}

}  // namespace
}  // namespace tralbex

namespace tralbex {
namespace {

// With TRALBEX_SCREENSHOT_DIR set, renders the page after a scripted run into throughput_page.png there.
TEST_F(MeterPageTest, Picture) {
  const char* dir = std::getenv("TRALBEX_SCREENSHOT_DIR");
  if (dir == nullptr) GTEST_SKIP() << "TRALBEX_SCREENSHOT_DIR not set";
  Open();
  page->resize(980, 560);
  // Round trips that grow with the size, as a real link's do: 150 µs plus 0.08 µs per byte.
  page->echo = [](ProbeContext& p) {
    std::this_thread::sleep_for(std::chrono::microseconds(150 + p.dataSize * 80 / 1000));
    return 0;
  };
  Spin("count")->setValue(20);
  Spin("size")->setValue(16383);
  Spin("delay")->setValue(100);
  ASSERT_TRUE(RunTo("10.20.0.2"));
  page->show();
  QCoreApplication::processEvents();
  ASSERT_TRUE(page->grab().save(QString::fromLocal8Bit(dir) + "/throughput_page.png"));
}

}  // namespace
}  // namespace tralbex
