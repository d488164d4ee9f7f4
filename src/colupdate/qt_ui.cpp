#include "colupdate/qt_ui.h"

#include <QApplication>
#include <QGridLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>
#include <cstdlib>

#include "colupdate/texts.h"

namespace colupdate {
namespace {

QString FromText(std::string_view text) { return QString::fromLocal8Bit(text.data(), static_cast<qsizetype>(text.size())); }

QLabel* WrappedLabel(const char* text) {
  auto* label = new QLabel(QString::fromLatin1(text));
  label->setWordWrap(true);
  return label;
}

void CentreOnScreen(QWidget* widget) {
  QScreen* screen = QGuiApplication::primaryScreen();
  if (screen == nullptr) return;
  QRect area = screen->availableGeometry();
  QSize size = widget->sizeHint().expandedTo(widget->minimumSize());
  widget->move(area.center() - QPoint(size.width() / 2, size.height() / 2));
}

// The application object needs its arguments for as long as it lives.
int gArgc = 1;
char gProgramName[] = "colupdate";
char* gArgv[] = {gProgramName, nullptr};

}  // namespace

ExternalDatabaseDialog::ExternalDatabaseDialog(const std::vector<std::string>& lines, QWidget* parent)
    : QDialog(parent) {
  setWindowTitle(QString::fromLatin1(texts::kDialogCaption));
  setModal(true);

  yes_ = new QPushButton(QString::fromLatin1(texts::kYesButton));
  no_ = new QPushButton(QString::fromLatin1(texts::kNoButton));
  cancel_ = new QPushButton(QString::fromLatin1(texts::kCancelButton));
  yes_->setDefault(true);
  yes_->setAutoDefault(true);
  no_->setAutoDefault(false);
  cancel_->setAutoDefault(false);

  list_ = new QListWidget;
  list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  for (const std::string& line : lines) list_->addItem(FromText(line));
  list_->setMinimumHeight(120);

  auto* choices = new QGridLayout;
  choices->setColumnStretch(1, 1);
  choices->addWidget(yes_, 0, 0, Qt::AlignTop);
  choices->addWidget(WrappedLabel(texts::kDialogYes), 0, 1);
  choices->addWidget(no_, 1, 0, Qt::AlignTop);
  choices->addWidget(WrappedLabel(texts::kDialogNo), 1, 1);
  choices->addWidget(cancel_, 2, 0, Qt::AlignTop);
  choices->addWidget(WrappedLabel(texts::kDialogCancel), 2, 1);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(WrappedLabel(texts::kDialogIntro));
  layout->addSpacing(8);
  layout->addLayout(choices);
  layout->addSpacing(8);
  layout->addWidget(new QLabel(QString::fromLatin1(texts::kDialogListHeading)));
  layout->addWidget(list_, 1);
  setMinimumWidth(560);

  connect(yes_, &QPushButton::clicked, this, [this] { done(kYesId); });
  connect(no_, &QPushButton::clicked, this, [this] { done(kNoId); });
  connect(cancel_, &QPushButton::clicked, this, [this] { done(kCancelId); });
  yes_->setFocus();
  CentreOnScreen(this);
}

DialogChoice ExternalDatabaseDialog::ChoiceFor(int result) {
  if (result == kYesId) return DialogChoice::kYes;
  if (result == kNoId) return DialogChoice::kNo;
  return DialogChoice::kCancel;
}

QtUi::QtUi() = default;
QtUi::~QtUi() = default;

bool QtUi::Available() {
  if (QCoreApplication::instance() != nullptr) {
    return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr;
  }
  for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return true;
  }
  return false;
}

void QtUi::EnsureApplication() {
  if (QCoreApplication::instance() == nullptr) ownApplication_ = std::make_unique<QApplication>(gArgc, gArgv);
}

DialogChoice QtUi::AskExternalDatabases(const std::vector<std::string>& lines) {
  EnsureApplication();
  ExternalDatabaseDialog dialog(lines);
  dialog.show();
  dialog.yesButton()->setFocus();
  return ExternalDatabaseDialog::ChoiceFor(dialog.exec());
}

bool QtUi::AskYesNo(std::string_view caption, std::string_view text) {
  EnsureApplication();
  QMessageBox box(QMessageBox::Question, FromText(caption), FromText(text), QMessageBox::Yes | QMessageBox::No);
  box.setDefaultButton(QMessageBox::Yes);
  return box.exec() == QMessageBox::Yes;
}

void QtUi::ShowWarning(std::string_view caption, std::string_view text) {
  EnsureApplication();
  QMessageBox box(QMessageBox::Warning, FromText(caption), FromText(text), QMessageBox::Ok);
  box.exec();
}

}  // namespace colupdate
