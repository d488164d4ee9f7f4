#include "ldap/ui/ldap_page.h"

#include <QApplication>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>

#include "app/report_list.h"
#include "net/output.h"
#include "net/text_ids.h"
#include "net/texts.h"

namespace tralbex {

namespace {

constexpr const char* kSection = kLdapSection;
constexpr const char* kServerPrefix = kLdapServerPrefix;
constexpr int kHelpTopic = 131247;
// The worker asks for the search root through this private message: the edit is read on the GUI
// thread, into the std::string that lParam points to.
constexpr unsigned kWmReadSearchRoot = WM_USER + 1040;

// Directory servers offered when the history lacks them.
constexpr const char* kBuiltInServers[] = {"ldap.example.com", "ldap.example.net", "ldap.example.org"};

struct ColumnFormat {
  Qt::Alignment alignment;
  int width;
};
constexpr ColumnFormat kFixedFormats[kLdapFixedColumns] = {
    {Qt::AlignLeft, 120}, {Qt::AlignLeft, 170},    {Qt::AlignHCenter, 50}, {Qt::AlignLeft, 80},
    {Qt::AlignLeft, 80},  {Qt::AlignLeft, 80},     {Qt::AlignLeft, 80},
};
constexpr int kExtraColumnWidth = 170;

QString Q(const std::string& s) { return QString::fromStdString(s); }

// Texts of the worker are single-byte; what the user typed goes out as UTF-8.
std::string Std(const QString& s) { return s.toStdString(); }

}  // namespace

CToolLDAP::CToolLDAP(PageServices& services, QWidget* parent)
    : CToolPage(services, Q(LoadText(text_id::kLdapCaption)), text_id::kLdapDescription, kHelpTopic, parent) {}

CToolLDAP::~CToolLDAP() { ShutdownWorkers(0); }

void CToolLDAP::InitPage() {
  MakeHostCombo(Q(LoadText(text_id::kLdapHostLabel)));

  auto* options = new QWidget(this);
  auto* grid = new QGridLayout(options);
  grid->setContentsMargins(0, 0, 0, 0);
  field_ = new QComboBox(options);
  field_->setObjectName(QStringLiteral("field"));
  field_->setEditable(true);
  field_->setInsertPolicy(QComboBox::NoInsert);
  for (const char* f : kLdapFields) field_->addItem(QString::fromLatin1(f));
  operator_ = new QComboBox(options);
  operator_->setObjectName(QStringLiteral("operator"));
  for (const char* o : kLdapOperators) operator_->addItem(QString::fromLatin1(o));
  search_ = new QComboBox(options);
  search_->setObjectName(QStringLiteral("searchText"));
  search_->setEditable(true);
  search_->setInsertPolicy(QComboBox::NoInsert);
  search_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  auto* rootLabel = new QLabel(Q(LoadText(text_id::kLdapRootLabel)), options);
  root_ = new QLineEdit(options);
  root_->setObjectName(QStringLiteral("searchRoot"));
  rootLabel->setBuddy(root_);
  matches_ = new QLabel(options);
  matches_->setObjectName(QStringLiteral("matches"));
  matches_->setMinimumWidth(140);
  grid->addWidget(field_, 0, 0);
  grid->addWidget(operator_, 0, 1);
  grid->addWidget(search_, 0, 2, 1, 2);
  grid->addWidget(rootLabel, 1, 0, Qt::AlignRight);
  grid->addWidget(root_, 1, 1, 1, 2);
  grid->addWidget(matches_, 1, 3);
  grid->setColumnStretch(2, 1);

  list_ = new CFListCtrl(options);
  list_->setObjectName(QStringLiteral("results"));
  list_->header()->setSectionsClickable(true);
  connect(list_->header(), &QHeaderView::sectionClicked, this, [this](int column) { SortOnColumn(column); });
  grid->addWidget(list_, 2, 0, 1, 4);
  grid->setRowStretch(2, 1);
  options->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);

  StandardLayout(options, true, false);

  LoadHistory(HostCombo(), kSection, kServerPrefix);
  LoadHistory(search_, kSection);
  const bool ownServers = HostCombo()->count() > 0;
  for (const char* server : kBuiltInServers)
    if (HostCombo()->findText(QString::fromLatin1(server), Qt::MatchFixedString) < 0)
      HostCombo()->addItem(QString::fromLatin1(server));
  // Without a server of the user's own the field stays empty: a fresh install must not send its
  // first search to one of the public directories above.
  if (ownServers) {
    if (HostCombo()->currentIndex() < 0) HostCombo()->setCurrentIndex(0);
  } else {
    HostCombo()->setCurrentIndex(-1);
    HostCombo()->setEditText(QString());
  }
  field_->setCurrentIndex(0);
  operator_->setCurrentIndex(0);
  connect(HostCombo(), &QComboBox::currentIndexChanged, this, [this](int) { OnServerSelected(); });
  OnServerSelected();

  const auto headers = LdapFixedHeaders();
  for (int c = 0; c < kLdapFixedColumns; ++c)
    list_->InsertColumn(c, Q(headers[static_cast<std::size_t>(c)]), kFixedFormats[c].alignment, kFixedFormats[c].width);
}

void CToolLDAP::showEvent(QShowEvent* event) {
  CToolPage::showEvent(event);
  // The field and operator of the last search, when the lists still hold them.
  auto selectStarting = [](QComboBox* combo, const QString& stored) {
    if (stored.isEmpty()) return;
    for (int i = 0; i < combo->count(); ++i) {
      if (combo->itemText(i).startsWith(stored, Qt::CaseInsensitive)) {
        combo->setCurrentIndex(i);
        return;
      }
    }
  };
  const LdapSettings stored = LdapSettings::Load(Settings());
  selectStarting(field_, Q(stored.field));
  selectStarting(operator_, Q(stored.op));
}

void CToolLDAP::OnServerSelected() {
  const int index = HostCombo()->currentIndex();
  if (index < 0 || keepRoot_) return;
  root_->setText(Q(LdapSearchRoot(Settings(), Std(HostCombo()->itemText(index)))));
}

void CToolLDAP::SaveHistoryExtra(QComboBox* combo, const char* section, const char* prefix) {
  // The server history also remembers the search root used with each server.
  if (combo != HostCombo() || !prefix || std::string_view(prefix) != kServerPrefix) return;
  Settings().WriteTextSetting(section, Std(combo->itemText(0)), Std(root_->text()));
}

void CToolLDAP::OnStart() {
  matches_->clear();
  resultShown_ = false;
  form_.StartRun();
  LdapSettings settings = LdapSettings::Load(Settings());
  const QString field = field_->currentText();
  settings.field = Std(field);
  const std::string attribute = FieldToAttribute(Std(field));
  const QString op = operator_->currentText();
  settings.op = Std(op);
  const std::string server = CleanHostName(Std(HostCombo()->currentText()));
  const QString text = search_->currentText();
  if (server.empty()) return;

  JobTitle = LdapJobTitle(server, attribute, Std(op), Std(text));
  settings.Save(Settings());
  // Moving the server to the top of its list changes the selection; the root the user typed for
  // this search must stay in the edit (and be stored for the server), not be replaced by the old one.
  keepRoot_ = true;
  SaveHistory(HostCombo(), Q(server), kSection, kServerPrefix);
  keepRoot_ = false;
  SaveHistory(search_, text, kSection);

  LdapJob job{server, Std(text).substr(0, kLdapJobFieldMax), attribute.substr(0, kLdapJobFieldMax),
              Std(op).substr(0, kLdapJobFieldMax), port_};
  PageWindow* page = PageSink();
  StatusWindow* status = StatusSink();
  RunState = Running;
  StartWorker([this, job, page, status] {
    LdapWorkerEnv env;
    env.page = page;
    env.status = status;
    env.state = &RunState;
    env.searchRoot = [page] {
      std::string root;
      page->Send(kWmReadSearchRoot, 0, reinterpret_cast<intptr_t>(&root));
      return root;
    };
    env.connection = [this](LDAPConnection* c) { connection_.store(c); };
    env.resultShown = [this] { return resultShown_.load(); };
    RunLdapWorker(job, env);
  });
}

void CToolLDAP::OnClear() {
  list_->DeleteAllItems();
  for (int c = list_->ColumnCount() - 1; c >= kLdapFixedColumns; --c) list_->DeleteColumn(c);
  form_.Clear();
}

intptr_t CToolLDAP::OnToolMessage(unsigned msg, uintptr_t w, intptr_t l) {
  if (msg == kWmReadSearchRoot) {
    if (l) *reinterpret_cast<std::string*>(l) = Std(root_->text());
    return 0;
  }
  if (msg == WM_TOOL_NOTIFY1) UpdateStartCaption();
  const LdapSearchForm::Change change = form_.Handle(msg, w, l, connection_.load(), RunState.load() == Running);
  if (change.status) {
    StatusSink()->SetText(form_.status());
    resultShown_ = true;
  }
  if (change.matches) matches_->setText(Q(form_.matches()));
  for (const auto& header : change.addedColumns)
    list_->InsertColumn(list_->ColumnCount(), Q(header), Qt::AlignLeft, kExtraColumnWidth);
  if (change.rowAdded) AddListRow(0, form_.report().Rows().front());
  if (change.searchFinished) OnSearchFinished();
  return 0;
}

void CToolLDAP::AddListRow(int at, const LdapReport::Row& row) {
  const int index = list_->InsertItem(at, Q(MakePrintable(row.cells.empty() ? std::string() : row.cells[0])));
  for (std::size_t c = 1; c < row.cells.size(); ++c)
    if (!row.cells[c].empty()) list_->SetItemText(index, static_cast<int>(c), Q(MakePrintable(row.cells[c])));
}

void CToolLDAP::RefillList() {
  list_->DeleteAllItems();
  for (const auto& row : form_.report().Rows()) AddListRow(-1, row);
}

void CToolLDAP::SortOnColumn(int column) {
  form_.report().Sort(column);
  RefillList();
}

void CToolLDAP::OnSearchFinished() {
  bool handled = false;
  for (const std::string& referral : form_.referralHosts()) {
    const QString host = Q(MakePrintable(referral));
    handled = true;
    if (HostCombo()->findText(host, Qt::MatchFixedString) < 0) HostCombo()->addItem(host);
    for (int item = 0; item < HostCombo()->count(); ++item) {
      if (HostCombo()->itemText(item).startsWith(host, Qt::CaseInsensitive)) {
        HostCombo()->setCurrentIndex(item);
        break;
      }
    }
  }
  if (!handled) return;
  const QString caption = Q(LoadText(text_id::kLdapReferralCaption));
  const QString text = Q(LoadText(text_id::kLdapReferralsAdded));
  if (messageBox_) {
    messageBox_(caption, text);
  } else {
    QMessageBox::information(this, caption, text, QMessageBox::Ok);
  }
}

void CToolLDAP::mouseDoubleClickEvent(QMouseEvent* event) {
  // A double click beside the list that still lands on one of its rows shows that row's address.
  const QPoint inList = list_->viewport()->mapFrom(this, event->position().toPoint());
  if (QTreeWidgetItem* item = list_->itemAt(inList)) {
    const QString caption = QApplication::applicationDisplayName();
    if (messageBox_) {
      messageBox_(caption, item->text(1));
    } else {
      QMessageBox::information(this, caption, item->text(1));
    }
    return;
  }
  CToolPage::mouseDoubleClickEvent(event);
}

PrintSource CToolLDAP::GetPrintSource() const {
  PrintSource source;
  source.list = list_;
  return source;
}

}  // namespace tralbex

tralbex::CToolPage* CreateLdapPage(tralbex::PageServices& services) { return new tralbex::CToolLDAP(services); }
