// The TraceRoute page over the real four-hop namespace route, with one router keeping silent.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QSpinBox>

#include "app/report_list.h"
#include "icmp/trace_route.h"
#include "icmp/ui/trace_gfx.h"
#include "icmp/ui/trace_page.h"
#include "net/settings.h"
#include "netns.h"
#include "trace_topology.h"

namespace tralbex::testing {
namespace {

// The system's echo service, each echo sent from a thread inside the client namespace (the page's
// worker itself lives in the test's own namespace).
class NamespaceEchoService final : public TraceEchoService {
 public:
  explicit NamespaceEchoService(const Netns& ns) : ns_(ns) {}
  bool Available() override {
    bool ok = false;
    ns_.RunInside([&] { ok = SystemTraceEchoService().Available(); });
    return ok;
  }
  bool Echo(uint32_t target, std::span<const uint8_t> data, const TraceEchoOptions& options, unsigned timeoutMs,
            TraceReply& reply) override {
    bool ok = false;
    ns_.RunInside([&] { ok = SystemTraceEchoService().Echo(target, data, options, timeoutMs, reply); });
    return ok;
  }

 private:
  const Netns& ns_;
};

TEST(TracePageOnTheRoute, SilentRouterRowsAndHopStrip) {
  TRALBEX_REQUIRE_NETNS();
  TraceTopology topology;
  std::string error;
  ASSERT_TRUE(topology.Build(&error)) << error;
  ASSERT_EQ(topology.Router(2)
                .Sh("nft add table ip quiet && "
                    "nft add chain ip quiet out '{ type filter hook output priority 0; }' && "
                    "nft add rule ip quiet out icmp type time-exceeded drop")
                .status,
            0);

  MemorySettingsStore settings;
  PageServices services(settings);
  CToolTrace page(services);
  page.resize(760, 360);
  page.EnsureInitialized();
  page.show();
  NamespaceEchoService service(topology.Client());
  page.SetEchoServiceForTest(&service);
  page.findChild<QCheckBox*>(QStringLiteral("resolve"))->setChecked(false);  // no lookups outside the namespace
  page.findChild<QSpinBox*>(QStringLiteral("timeout"))->setValue(900);
  page.HostCombo()->setEditText(QString::fromLatin1(TraceTopology::kDestination));
  page.PressStart();

  QElapsedTimer timer;
  timer.start();
  while (page.RunState.load() != Idle && timer.elapsed() < 20000) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  ASSERT_EQ(page.RunState.load(), Idle);
  QCoreApplication::processEvents();

  CFListCtrl* report = page.Report();
  ASSERT_EQ(report->ItemCount(), 4);
  const char* addresses[] = {"10.9.0.1", "", "10.9.2.2", "10.9.3.2"};
  for (int r = 0; r < 4; ++r) EXPECT_EQ(report->ItemText(r, CToolTrace::kColAddress), QString::fromLatin1(addresses[r]));
  EXPECT_EQ(report->ItemText(1, CToolTrace::kColStatus), QStringLiteral("Timed out"));
  CTraceGfx* graph = page.Graph();
  EXPECT_EQ(graph->Finished(), 1);
  EXPECT_EQ(graph->HopBytes(), (std::vector<uint8_t>{0, 1, 0, 2}));
  page.grab().save(QDir::temp().filePath(QStringLiteral("tralbex_trace_page_netns.png")));
  page.ShutdownWorkers();
}

}  // namespace
}  // namespace tralbex::testing
