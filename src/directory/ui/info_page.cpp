#include "directory/ui/info_page.h"

#include <QComboBox>
#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "directory/servers.h"
#include "icmp/echo.h"
#include "net/output.h"
#include "net/text_ids.h"
#include "net/texts.h"

namespace tralbex {

namespace {

constexpr unsigned kInfoDescription = 1242;
constexpr int kInfoHelp = 131484;
// Column widths of the lists: the one-column lists start at 100 pixels, the server list at 10 a
// column and grows to fit its text plus this margin.
constexpr int kListColumnWidth = 100;
constexpr int kServerColumnStart = 10;
constexpr int kServerColumnMargin = 20;

QString Text(unsigned id) { return QString::fromStdString(LoadText(id)); }

QLineEdit* MakeField(QWidget* parent, const QString& name) {
  auto* field = new QLineEdit(parent);
  field->setObjectName(name);
  field->setReadOnly(true);
  return field;
}

}  // namespace

CToolHostInfo::CToolHostInfo(PageServices& services, QWidget* parent)
    : CToolPage(services, QStringLiteral("Info"), kInfoDescription, kInfoHelp, parent) {}

QTreeWidget* CToolHostInfo::MakeList(const QString& name, int columns) {
  auto* list = new QTreeWidget(formView_);
  list->setObjectName(name);
  list->setColumnCount(columns);
  list->setHeaderHidden(true);
  list->setRootIsDecorated(false);
  list->setSelectionMode(QAbstractItemView::SingleSelection);
  // The lists take the menu colour, as the form around them.
  QPalette palette = list->palette();
  palette.setColor(QPalette::Base, palette.color(QPalette::Window));
  list->setPalette(palette);
  for (int c = 0; c < columns; ++c) list->setColumnWidth(c, columns == 1 ? kListColumnWidth : kServerColumnStart);
  return list;
}

void CToolHostInfo::InitPage() {
  MakeHostCombo(Text(text_id::kInfoHostLabel));
  // The label keeps its whole text; the host field takes the room that is left.
  HostLabel()->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
  HostCombo()->setMinimumContentsLength(8);
  viewToggle_ = new QPushButton(Text(text_id::kInfoListView), this);
  viewToggle_->setObjectName(QStringLiteral("viewToggle"));
  viewToggle_->setMinimumWidth(
      std::max(viewToggle_->sizeHint().width(), QFontMetrics(viewToggle_->font()).horizontalAdvance(Text(text_id::kInfoReportView)) + 24));
  connect(viewToggle_, &QPushButton::clicked, this, &CToolHostInfo::ToggleView);

  formView_ = new QWidget(this);
  formView_->setObjectName(QStringLiteral("formView"));
  officialName_ = MakeField(formView_, QStringLiteral("officialName"));
  domainName_ = MakeField(formView_, QStringLiteral("domainName"));
  recordUpdated_ = MakeField(formView_, QStringLiteral("recordUpdated"));
  databaseUpdated_ = MakeField(formView_, QStringLiteral("databaseUpdated"));
  recordCreated_ = MakeField(formView_, QStringLiteral("recordCreated"));
  contact_ = new QPlainTextEdit(formView_);
  contact_->setObjectName(QStringLiteral("contact"));
  contact_->setReadOnly(true);
  contact_->setLineWrapMode(QPlainTextEdit::NoWrap);
  addresses_ = MakeList(QStringLiteral("addresses"), 1);
  aliases_ = MakeList(QStringLiteral("aliases"), 1);
  servers_ = MakeList(QStringLiteral("servers"), 2);

  auto* grid = new QGridLayout(formView_);
  grid->setContentsMargins(0, 0, 0, 0);
  auto label = [&](unsigned id, QWidget* buddy) {
    auto* l = new QLabel(Text(id), formView_);
    l->setBuddy(buddy);
    return l;
  };
  // Left: the names and dates; right: the lists.
  int row = 0;
  for (auto [id, field] : {std::pair<unsigned, QLineEdit*>{text_id::kInfoOfficialNameLabel, officialName_},
                           {text_id::kInfoDomainNameLabel, domainName_},
                           {text_id::kInfoRecordUpdatedLabel, recordUpdated_},
                           {text_id::kInfoDatabaseUpdatedLabel, databaseUpdated_},
                           {text_id::kInfoRecordCreatedLabel, recordCreated_}}) {
    grid->addWidget(label(id, field), row, 0);
    grid->addWidget(field, row, 1);
    ++row;
  }
  grid->addWidget(label(text_id::kInfoContactLabel, contact_), row, 0, Qt::AlignTop);
  grid->addWidget(contact_, row, 1);
  auto* lists = new QGridLayout;
  lists->addWidget(label(text_id::kInfoAddressesLabel, addresses_), 0, 0);
  lists->addWidget(label(text_id::kInfoAliasesLabel, aliases_), 0, 1);
  lists->addWidget(addresses_, 1, 0);
  lists->addWidget(aliases_, 1, 1);
  lists->addWidget(label(text_id::kInfoServersLabel, servers_), 2, 0, 1, 2);
  lists->addWidget(servers_, 3, 0, 1, 2);
  grid->addLayout(lists, 0, 2, row + 1, 1);
  grid->setColumnStretch(1, 3);
  grid->setColumnStretch(2, 2);
  grid->setRowStretch(row, 1);

  auto* column = new QVBoxLayout(this);
  auto* top = new QHBoxLayout;
  top->addWidget(HostLabel());
  top->addWidget(HostCombo(), 1);
  top->addWidget(MakeBusyIndicator());
  top->addWidget(MakeStartButton());
  top->addWidget(MakeClearButton());
  top->addWidget(viewToggle_);
  top->addWidget(MakeHelpButton());
  column->addLayout(top);
  column->addWidget(formView_, 1);
  column->addWidget(MakeOutputWindow(), 1);
  column->addWidget(MakeStatusLine());
  Output()->setMaximumBlockCount(0);

  LoadHistory(HostCombo(), "Info");
  RunState = Idle;
  // The page opens on the form view, its button offering the output text.
  formShown_ = false;
  ToggleView();
}

void CToolHostInfo::ToggleView() {
  formShown_ = !formShown_;
  Output()->setVisible(!formShown_);
  formView_->setVisible(formShown_);
  StatusLine()->setVisible(formShown_);
  viewToggle_->setText(Text(formShown_ ? text_id::kInfoListView : text_id::kInfoReportView));
}

PrintSource CToolHostInfo::GetPrintSource() const {
  PrintSource source;
  if (!FormViewShown()) source.text = Output();
  return source;
}

void CToolHostInfo::ClearForm() {
  form_.Clear();
  for (QLineEdit* f : {officialName_, domainName_, recordUpdated_, databaseUpdated_, recordCreated_}) f->clear();
  contact_->clear();
  addresses_->clear();
  aliases_->clear();
  servers_->clear();
  servers_->setColumnWidth(0, kServerColumnStart);
  servers_->setColumnWidth(1, kServerColumnStart);
  StatusLine()->clear();
}

void CToolHostInfo::OnClear() {
  CToolPage::OnClear();
  ClearForm();
}

void CToolHostInfo::OnStart() {
  ClearForm();
  ClearOutput(OutputSink());
  const QString typed = HostCombo()->currentText();
  std::string host = CleanHostName(typed.toStdString());
  if (host.empty()) return;
  StartAnimation();
  if (host != previousHost_) SaveHistory(HostCombo(), typed, "Info");
  RunState = Running;
  JobTitle = "Info " + host;
  AppendOutput(OutputSink(), InfoStartLine(host));
  previousHost_ = host;

  InfoRequest request;
  request.whoisServer = CleanHostName(InfoWhoisServer(&Settings()));
  request.domainWhoisServer = CleanHostName(InfoDomainWhoisServer(&Settings()));
  request.host = host;
  request.output = OutputSink();
  request.page = PageSink();
  request.runState = &RunState;
  const IcmpAccess access = accessForTest_ ? *accessForTest_ : echo_ ? IcmpAccess{true, true} : ProbeIcmpAccess();
  ChooseInfoEcho(request, Services().rawSock, access, "choose raw sockets under File, Preferences");
  request.whoisPort = whoisPort_;
  request.echo = echo_ ? echo_ : EchoFunction(EchoOnce);
  if (!StartWorker([request]() mutable { HostInfoWorker(request); })) StopAnimation();
}

intptr_t CToolHostInfo::OnToolMessage(unsigned msg, uintptr_t w, intptr_t l) {
  const bool statusChanged = form_.Handle(msg, w, l, [this] { return OutputSink()->Text(); });
  if (statusChanged) StatusLine()->setText(QString::fromStdString(form_.status()));
  const QString text = (msg >= WM_TOOL_NOTIFY1 && msg <= WM_TOOL_NOTIFY3 && w)
                           ? QString::fromStdString(reinterpret_cast<const char*>(w))
                           : QString();
  switch (msg) {
    case WM_TOOL_NOTIFY0:
      if (w == kInfoRunEnded) StopAnimation();
      HostCombo()->setEnabled(RunState.load() != Running);
      UpdateStartCaption();
      break;
    case WM_TOOL_NOTIFY1:
      if (!text.isEmpty()) officialName_->setText(text);
      break;
    case WM_TOOL_NOTIFY2:
      if (!text.isEmpty()) addresses_->addTopLevelItem(new QTreeWidgetItem(QStringList{text}));
      break;
    case WM_TOOL_NOTIFY3:
      if (!text.isEmpty()) aliases_->addTopLevelItem(new QTreeWidgetItem(QStringList{text}));
      break;
    case WM_TOOL_NOTIFY4: {
      const WhoisForm& whois = form_.whois();
      domainName_->setText(QString::fromStdString(whois.domainName));
      recordUpdated_->setText(QString::fromStdString(whois.recordUpdated));
      databaseUpdated_->setText(QString::fromStdString(whois.databaseUpdated));
      recordCreated_->setText(QString::fromStdString(whois.recordCreated));
      contact_->setPlainText(QString::fromStdString(whois.contact).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
      servers_->clear();
      const QFontMetrics metrics(servers_->font());
      for (const auto& [address, name] : whois.servers) {
        const QStringList columns{QString::fromStdString(address), QString::fromStdString(name)};
        servers_->addTopLevelItem(new QTreeWidgetItem(columns));
        for (int c = 0; c < 2; ++c) {
          const int wanted = metrics.horizontalAdvance(columns[c]) + kServerColumnMargin;
          if (servers_->columnWidth(c) < wanted) servers_->setColumnWidth(c, wanted);
        }
      }
      break;
    }
    default:
      break;
  }
  return 0;
}

}  // namespace tralbex

tralbex::CToolPage* CreateInfoPage(tralbex::PageServices& services) { return new tralbex::CToolHostInfo(services); }
