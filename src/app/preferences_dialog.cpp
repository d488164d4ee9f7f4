#include "app/preferences_dialog.h"

#include <QButtonGroup>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QRadioButton>
#include <QVBoxLayout>

#include <algorithm>
#include <tuple>

#include "net/sockets_startup.h"

namespace tralbex {

namespace {

QString Allowed(bool yes) { return yes ? QObject::tr("allowed") : QObject::tr("not allowed"); }

}  // namespace

CPreferencesDialog::CPreferencesDialog(PageServices& services, const MachineSettings& machine, IcmpAccess access,
                                       QWidget* parent)
    : QDialog(parent), services_(services), machine_(machine) {
  setObjectName(QStringLiteral("preferences"));
  setWindowTitle(tr("Preferences"));
  auto* layout = new QVBoxLayout(this);

  auto* group = new QGroupBox(tr("ICMP echo (Ping, TraceRoute)"), this);
  auto* column = new QVBoxLayout(group);
  choices_ = new QButtonGroup(this);
  const std::pair<int, QString> options[] = {
      {0, tr("ICMP &datagram sockets (no privilege; net.ipv4.ping_group_range must admit you)")},
      {1, tr("&Raw sockets (needs CAP_NET_RAW; TraceRoute builds its own IP header)")},
      {2, tr("Raw ICMP sockets, TraceRoute &sets the time to live per probe (needs CAP_NET_RAW)")},
  };
  for (const auto& [value, text] : options) {
    auto* button = new QRadioButton(text, group);
    button->setObjectName(QStringLiteral("rawSock%1").arg(value));
    choices_->addButton(button, value);
    column->addWidget(button);
  }
  auto* now = new QLabel(tr("For this user now: datagram sockets %1, raw sockets %2. When the chosen kind is "
                            "not allowed, the other one is used.")
                             .arg(Allowed(access.datagram), Allowed(access.raw)),
                         group);
  now->setObjectName(QStringLiteral("access"));
  now->setWordWrap(true);
  column->addWidget(now);
  layout->addWidget(group);

  SetChosenRawSock(machine.rawSock ? *machine.rawSock : services.settings.ReadIntSetting("Settings", "RawSock", 0));
  if (machine.rawSock) {
    // The administrator's value holds for everyone.
    group->setEnabled(false);
    auto* locked = new QLabel(tr("Set for this machine by %1.").arg(QString::fromStdString(MachineSettingsPath())),
                              this);
    locked->setObjectName(QStringLiteral("machineWide"));
    locked->setWordWrap(true);
    layout->addWidget(locked);
  }

  auto* look = new QGroupBox(tr("Appearance"), this);
  auto* lookRow = new QHBoxLayout(look);
  looks_ = new QButtonGroup(this);
  const std::tuple<Appearance, const char*, QString> looks[] = {
      {Appearance::System, "appearanceSystem", tr("S&ystem")},
      {Appearance::Light, "appearanceLight", tr("&Light")},
      {Appearance::Dark, "appearanceDark", tr("Dar&k")},
  };
  for (const auto& [value, name, text] : looks) {
    auto* button = new QRadioButton(text, look);
    button->setObjectName(QString::fromLatin1(name));
    looks_->addButton(button, static_cast<int>(value));
    lookRow->addWidget(button);
  }
  lookRow->addStretch(1);
  layout->addWidget(look);
  SetChosenAppearance(ReadAppearance(services.settings));

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &CPreferencesDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);
}

int CPreferencesDialog::ChosenRawSock() const { return std::max(choices_->checkedId(), 0); }

void CPreferencesDialog::SetChosenRawSock(int value) {
  if (QAbstractButton* b = choices_->button(value)) b->setChecked(true);
}

Appearance CPreferencesDialog::ChosenAppearance() const {
  const int id = looks_->checkedId();
  return id == 1 ? Appearance::Light : id == 2 ? Appearance::Dark : Appearance::System;
}

void CPreferencesDialog::SetChosenAppearance(Appearance appearance) {
  if (QAbstractButton* b = looks_->button(static_cast<int>(appearance))) b->setChecked(true);
}

void CPreferencesDialog::accept() {
  const Appearance look = ChosenAppearance();
  if (look != ReadAppearance(services_.settings)) {
    WriteAppearance(services_.settings, look);
    ApplyAppearance(look);
  }
  if (!machine_.rawSock) {
    services_.settings.WriteIntSetting("Settings", "RawSock", ChosenRawSock());
    const std::string stack = services_.sockets ? services_.sockets->description : std::string();
    services_.rawSock = ConfiguredRawSock(machine_, services_.settings, stack);
  }
  QDialog::accept();
}

}  // namespace tralbex
