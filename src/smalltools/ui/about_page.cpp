#include "smalltools/ui/about_page.h"

#include <QApplication>
#include <QFontDatabase>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLibrary>
#include <QMessageBox>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSvgRenderer>
#include <QTextOption>
#include <QVBoxLayout>

#include "net/output.h"
#include "net/text_ids.h"
#include "net/texts.h"

#include "smalltools/about_report.h"

#ifndef TRALBEX_VERSION
#define TRALBEX_VERSION "1.0.0"
#endif

namespace tralbex {

namespace {

constexpr char kSection[] = "About";
constexpr char kDefaultWeb[] = "https://www.orvalent.example/tralbex/";
constexpr char kDefaultSupport[] = "support@orvalent.example";
// The logo's size in device-independent pixels.
constexpr int kLogoWidth = 110, kLogoHeight = 84;
// Report tab stops in dialog units (a quarter of the average character width each).
constexpr int kReportTabs[] = {96, 128, 160};

// Draws the product logo from its vector image.
class LogoView : public QWidget {
 public:
  explicit LogoView(QWidget* parent) : QWidget(parent), renderer_(QStringLiteral(":/tralbex/logo.svg"), this) {
    setObjectName(QStringLiteral("logo"));
    setFixedSize(kLogoWidth, kLogoHeight);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer_.render(&painter, QRectF(0, 0, kLogoWidth, kLogoHeight));
  }

 private:
  QSvgRenderer renderer_;
};

bool CompanionLibraryPresent() {
  QLibrary library(QStringLiteral("tralbex-about"));
  bool ok = library.load();
  if (ok) library.unload();
  return ok;
}

}  // namespace

std::string AboutReportText() { return BuildAboutReport(); }

CAbout::CAbout(PageServices& services, QWidget* parent) : CToolPage(services, tr("About"), 0, 0, parent) {}

QString CAbout::WebAddress() const {
  return QString::fromStdString(Settings().ReadTextSetting(kSection, "WebAddress", kDefaultWeb));
}

QString CAbout::SupportAddress() const {
  return QString::fromStdString(Settings().ReadTextSetting(kSection, "SupportAddress", kDefaultSupport));
}

void CAbout::InitPage() {
  JobTitle = "Client Info";

  auto* logo = new LogoView(this);
  auto* version = new QLabel(QStringLiteral("Tralbex %1").arg(QStringLiteral(TRALBEX_VERSION)), this);
  version->setObjectName(QStringLiteral("version"));
  QFont big = version->font();
  big.setPointSizeF(big.pointSizeF() * 1.6);
  big.setBold(true);
  version->setFont(big);
  auto* product = new QLabel(tr("Internet Utilities"), this);
  product->setObjectName(QStringLiteral("productLine"));
  QFont sub = product->font();
  sub.setPointSizeF(sub.pointSizeF() * 1.15);
  product->setFont(sub);

  web_ = new QPushButton(WebAddress(), this);
  web_->setObjectName(QStringLiteral("web"));
  if (CompanionLibraryPresent()) web_->setText(tr("Product Info"));
  connect(web_, &QPushButton::clicked, this, &CAbout::OnWebButton);
  auto* comments = new QLabel(tr("Send comments about this program to "), this);
  comments->setObjectName(QStringLiteral("comments"));
  mail_ = new QPushButton(SupportAddress(), this);
  mail_->setObjectName(QStringLiteral("mail"));
  connect(mail_, &QPushButton::clicked, this, &CAbout::OnMailButton);
  for (QPushButton* b : {web_, mail_}) {
    b->setFlat(true);
    b->setCursor(Qt::PointingHandCursor);
    QFont f = b->font();
    f.setUnderline(true);
    b->setFont(f);
    b->setForegroundRole(QPalette::Link);
    b->setStyleSheet(QStringLiteral("QPushButton { color: palette(link); text-align: left; padding: 2px 4px; }"));
  }

  QPlainTextEdit* report = MakeOutputWindow();
  report->setFont(QApplication::font());
  QTextOption option = report->document()->defaultTextOption();
  QList<QTextOption::Tab> tabs;
  qreal unit = report->fontMetrics().averageCharWidth() / 4.0;
  for (int dlu : kReportTabs) tabs.append(QTextOption::Tab(dlu * unit, QTextOption::LeftTab));
  option.setTabs(tabs);
  report->document()->setDefaultTextOption(option);

  auto* head = new QGridLayout;
  head->addWidget(logo, 0, 0, 3, 1, Qt::AlignTop);
  head->addWidget(version, 0, 1, 1, 2);
  head->addWidget(product, 1, 1);
  head->addWidget(web_, 1, 2, Qt::AlignLeft);
  head->addWidget(comments, 2, 1);
  head->addWidget(mail_, 2, 2, Qt::AlignLeft);
  head->setColumnStretch(3, 1);
  head->setHorizontalSpacing(12);

  auto* column = new QVBoxLayout(this);
  column->addLayout(head);
  column->addSpacing(6);
  column->addWidget(report, 1);

  AppendOutput(OutputSink(), AboutReportText());
  report->moveCursor(QTextCursor::Start);
}

void CAbout::OnWebButton() {
  QLibrary library(QStringLiteral("tralbex-about"));
  if (library.load()) {
    using DoAboutFn = void (*)(QWidget*);
    if (auto fn = reinterpret_cast<DoAboutFn>(library.resolve("DoAbout"))) {
      fn(Services().mainWindow ? Services().mainWindow : window());
      library.unload();
      return;
    }
    library.unload();
  }
  QApplication::setOverrideCursor(Qt::WaitCursor);
  bool ok = OpenUrl(WebAddress());
  QApplication::restoreOverrideCursor();
  if (!ok)
    QMessageBox::warning(window(), QApplication::applicationDisplayName(),
                         QString::fromStdString(LoadText(text_id::kBrowserFailed)));
}

void CAbout::OnMailButton() {
  if (!OpenUrl(QStringLiteral("mailto:") + SupportAddress()))
    QMessageBox::warning(window(), QApplication::applicationDisplayName(),
                         QString::fromStdString(LoadText(text_id::kMailFailed)));
}

}  // namespace tralbex

tralbex::CToolPage* CreateAboutPage(tralbex::PageServices& services) { return new tralbex::CAbout(services); }
