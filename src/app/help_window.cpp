#include "app/help_window.h"

#include <QApplication>
#include <QPointer>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

#include "app/tool_page.h"

namespace tralbex {

namespace {
const char kHelpUrl[] = "qrc:/tralbex/help/index.html";
QPointer<HelpWindow> gHelp;
}  // namespace

HelpWindow::HelpWindow(QWidget* parent) : QWidget(parent, Qt::Window), browser_(new QTextBrowser(this)) {
  setObjectName(QStringLiteral("helpWindow"));
  setWindowTitle(tr("Tralbex Help"));
  browser_->setObjectName(QStringLiteral("helpBrowser"));
  browser_->setOpenExternalLinks(false);
  browser_->setOpenLinks(true);
  connect(browser_, &QTextBrowser::anchorClicked, this, [this](const QUrl& url) {
    if (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https") ||
        url.scheme() == QLatin1String("mailto"))
      OpenUrl(url.toString());
  });
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(browser_);
  browser_->setSource(QUrl(QString::fromLatin1(kHelpUrl)));
  resize(640, 520);
}

QString HelpWindow::AnchorFor(int topic) {
  return topic > 0 ? QStringLiteral("topic-%1").arg(topic) : QString();
}

void HelpWindow::ShowTopic(int topic) {
  anchor_ = AnchorFor(topic);
  QUrl url(QString::fromLatin1(kHelpUrl));
  if (!anchor_.isEmpty()) url.setFragment(anchor_);
  browser_->setSource(url);
  if (!anchor_.isEmpty()) browser_->scrollToAnchor(anchor_);
  else browser_->scrollToAnchor(QStringLiteral("contents"));
  show();
  raise();
  activateWindow();
}

void DestroyProgramHelp() { delete gHelp.data(); }

HelpWindow* ProgramHelp() {
  if (!gHelp) gHelp = new HelpWindow(nullptr);
  return gHelp;
}

void ShowHelpTopic(QWidget*, int topic) { ProgramHelp()->ShowTopic(topic); }

}  // namespace tralbex
