#include "dns/ui/lookup_page.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QSignalBlocker>

#include <vector>

#include "dns/lookup.h"
#include "dns/lookup_kit.h"
#include "net/local_config.h"
#include "net/output.h"

namespace tralbex {

namespace {

constexpr int kLookupHelpTopic = 800;
constexpr const char* kSection = "Lookup";  // the history lists; LookupSettings keeps the rest
constexpr const char* kServerPrefix = "DNS";

QString Q(std::string_view s) { return QString::fromLatin1(s.data(), static_cast<qsizetype>(s.size())); }

}  // namespace

CToolLookup::CToolLookup(PageServices& services, std::string resolvConf)
    : CToolPage(services, QStringLiteral("Lookup"), 1233, kLookupHelpTopic), resolvConf_(std::move(resolvConf)) {}

void CToolLookup::InitPage() {
  auto* options = new QWidget(this);
  auto* grid = new QGridLayout(options);
  grid->setContentsMargins(0, 0, 0, 0);

  server_ = new QComboBox(options);
  server_->setObjectName(QStringLiteral("server"));
  server_->setEditable(true);
  server_->setInsertPolicy(QComboBox::NoInsert);
  server_->setMinimumContentsLength(20);
  server_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  auto* serverLabel = new QLabel(QStringLiteral("DNS &Server: "), options);
  serverLabel->setBuddy(server_);

  types_ = new QComboBox(options);
  types_->setObjectName(QStringLiteral("queryType"));
  types_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  auto* typeLabel = new QLabel(QStringLiteral("&Query Type: "), options);
  typeLabel->setBuddy(types_);

  verbose_ = new QCheckBox(QStringLiteral("&Verbose"), options);
  verbose_->setObjectName(QStringLiteral("verbose"));

  grid->addWidget(serverLabel, 0, 0);
  grid->addWidget(server_, 0, 1);
  grid->addWidget(typeLabel, 0, 2);
  grid->addWidget(types_, 0, 3);
  grid->addWidget(verbose_, 0, 4);
  grid->setColumnStretch(1, 1);

  MakeHostCombo(QStringLiteral("&Name or IP Address:"));
  StandardLayout(options);
  Output()->setFont(QFont(QStringLiteral("Monospace")));
  Output()->setLineWrapMode(QPlainTextEdit::NoWrap);

  server_->addItem(Q(kStackServer));
  server_->setCurrentIndex(0);
  FillTypes(true);
  LoadHistory(HostCombo(), kSection);
  LoadHistory(server_, kSection, kServerPrefix);

  std::vector<std::string> servers;
  for (int i = 0; i < server_->count(); ++i) servers.push_back(server_->itemText(i).toStdString());
  const std::size_t before = servers.size();
  AddConfiguredNameServers(servers, resolvConf_);
  for (std::size_t i = before; i < servers.size(); ++i) server_->addItem(Q(servers[i]));

  // The first server after "(stack)", when there is one; otherwise the resolver stays selected.
  if (server_->count() > 1) server_->setCurrentIndex(1);
  OnServerChanged();
  connect(server_, &QComboBox::currentIndexChanged, this, [this] { OnServerChanged(); });
  connect(server_, &QComboBox::editTextChanged, this, [this] { OnServerChanged(); });

  const LookupSettings stored = LookupSettings::Load(Settings());
  if (stored.selectedType < types_->count()) types_->setCurrentIndex(stored.selectedType);
  verbose_->setChecked(stored.verbose);
}

void CToolLookup::FillTypes(bool resolver) {
  types_->clear();
  if (resolver) {
    for (std::size_t index : kResolverQueryTypes)
      types_->addItem(QString::fromLatin1(kLookupQueryTypes[index].text), static_cast<int>(index));
  } else {
    for (std::size_t index = 0; index < kLookupQueryTypes.size(); ++index)
      types_->addItem(QString::fromLatin1(kLookupQueryTypes[index].text), static_cast<int>(index));
  }
  types_->setCurrentIndex(0);
  resolverMode_ = resolver;
}

void CToolLookup::OnServerChanged() {
  const bool stack = server_->currentText() == Q(kStackServer);
  if (stack && !resolverMode_)
    FillTypes(true);
  else if (!stack && resolverMode_)
    FillTypes(false);
}

void CToolLookup::OnStart() {
  StartAnimation();
  const QString typed = HostCombo()->currentText();
  const std::string host = CleanHostName(typed.toStdString());
  if (host.empty()) {
    StopAnimation();
    return;
  }
  const std::string server = server_->currentText().trimmed().toStdString();
  LookupSettings settings = LookupSettings::Load(Settings());
  const bool verbose = verbose_->isChecked();
  settings.verbose = verbose;
  settings.Save(Settings());
  SaveHistory(HostCombo(), typed, kSection);
  JobTitle = LookupJobTitle(host);

  if (server.empty() || server == kStackServer) {
    ResolverLookup(host, OutputSink(), PageSink());
    return;
  }

  const int row = types_->currentIndex();
  settings.selectedType = row < 0 ? 0 : row;
  settings.Clamp();
  settings.Save(Settings());
  {
    // Reordering the list passes through other selections; the type list must not follow them.
    const QSignalBlocker quiet(server_);
    SaveHistory(server_, server_->currentText(), kSection, kServerPrefix);
  }
  const int entry = row < 0 ? 0 : types_->itemData(row).toInt();

  LookupRequest request;
  request.output = OutputSink();
  request.page = PageSink();
  request.server = server;
  request.name = host;
  request.queryType = kLookupQueryTypes[static_cast<std::size_t>(entry)].type;
  request.verbose = verbose;
  request.timeoutMs = kLookupTimeoutMs;
  request.runState = &RunState;
  RunState = Running;
  if (!StartWorker([request] { LookupWorker(request); })) {
    if (OutputSink() != nullptr) OutputSink()->SetText("thread creation failed");
    StopAnimation();
  }
}

intptr_t CToolLookup::OnToolMessage(unsigned msg, uintptr_t wParam, intptr_t) {
  if (DecodeLookupNote(msg, wParam)) {
    UpdateStartCaption();
    if (RunState.load() != Running) StopAnimation();
  }
  return 0;
}

}  // namespace tralbex

tralbex::CToolPage* CreateLookupPage(tralbex::PageServices& services) { return new tralbex::CToolLookup(services); }
