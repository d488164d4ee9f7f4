#include "winnet/ui/winnet_page.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QEventLoop>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QVBoxLayout>

#include <qt6keychain/keychain.h>

#include "net/text_ids.h"
#include "net/output.h"
#include "net/texts.h"

namespace tralbex {

namespace {

constexpr unsigned kWinNetDescription = 1234;
constexpr int kWinNetHelp = 1100;
constexpr uintptr_t kWalkEnded = 255;
// Where a remembered password is kept in the keyring.
const QString kKeyringService = QStringLiteral("Tralbex WinNet");

QString Text(unsigned id) { return QString::fromStdString(LoadText(id)); }

// What the worker hands the page when a server wants a password.
struct PasswordRequest {
  std::string user, server, password;
  bool given = false;
};

// Runs a keyring job to its end; the jobs report through signals only.
bool RunKeyringJob(QKeychain::Job& job) {
  QEventLoop loop;
  QObject::connect(&job, &QKeychain::Job::finished, &loop, &QEventLoop::quit);
  job.setAutoDelete(false);
  job.start();
  loop.exec();
  return job.error() == QKeychain::NoError;
}

}  // namespace

CToolMisc::CToolMisc(PageServices& services, QWidget* parent)
    : CToolPage(services, QStringLiteral("WinNet"), kWinNetDescription, kWinNetHelp, parent) {}

CToolMisc::~CToolMisc() { ShutdownWorkers(0); }

void CToolMisc::InitPage() {
  MakeHostCombo(Text(text_id::kWinNetItemsLabel));
  QComboBox* combo = HostCombo();
  combo->setObjectName(QStringLiteral("items"));
  combo->setEditable(true);
  for (unsigned id : winnet::kCategoryTextIds) combo->addItem(Text(id));
  combo->model()->sort(0);
  combo->setCurrentIndex(0);

  winnet::WinNetSettings settings;
  settings.Load(Settings());
  user_ = new QLineEdit(QString::fromStdString(settings.user), this);
  user_->setObjectName(QStringLiteral("user"));
  user_->setPlaceholderText(QStringLiteral("guest"));
  auto* options = new QWidget(this);
  auto* row = new QHBoxLayout(options);
  row->setContentsMargins(0, 0, 0, 0);
  auto* label = new QLabel(Text(text_id::kWinNetUserLabel), options);
  label->setBuddy(user_);
  row->addWidget(label);
  row->addWidget(user_);
  row->addStretch(1);
  StandardLayout(options);
  Output()->setLineWrapMode(QPlainTextEdit::NoWrap);
}

bool CToolMisc::AskPassword(const QString& user, const QString& server, QString& password) {
  if (prompt_) return prompt_(user, server, password);
  const QString key = user + QLatin1Char('@') + server;
  QKeychain::ReadPasswordJob read(kKeyringService);
  read.setKey(key);
  if (RunKeyringJob(read)) {
    password = read.textData();
    return true;
  }
  QDialog dialog(this);
  dialog.setWindowTitle(QStringLiteral("WinNet"));
  auto* field = new QLineEdit(&dialog);
  field->setObjectName(QStringLiteral("password"));
  field->setEchoMode(QLineEdit::Password);
  auto* remember = new QCheckBox(Text(text_id::kWinNetRemember), &dialog);
  remember->setObjectName(QStringLiteral("remember"));
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
  connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  auto* layout = new QFormLayout(&dialog);
  layout->addRow(new QLabel(QString::fromStdString(FormatText(text_id::kWinNetPasswordFor, {Arg(user.toStdString()),
                                                                                  Arg(server.toStdString())})),
                            &dialog));
  layout->addRow(field);
  layout->addRow(remember);
  layout->addRow(buttons);
  if (dialog.exec() != QDialog::Accepted) return false;
  password = field->text();
  if (remember->isChecked()) {
    QKeychain::WritePasswordJob write(kKeyringService);
    write.setKey(key);
    write.setTextData(password);
    if (!RunKeyringJob(write)) StatusLine()->setText(write.errorString());
  }
  return true;
}

void CToolMisc::OnStart() {
  ClearOutput(OutputSink());
  QString text = HostCombo()->currentText().trimmed();
  if (text.isEmpty()) {
    text = Text(winnet::kCategoryTextIds[4]);  // "all"
    HostCombo()->setCurrentText(text);
  }
  winnet::WinNetSettings settings;
  settings.Load(Settings());
  settings.user = user_->text().trimmed().toStdString();
  settings.Save(Settings());

  StartAnimation();
  JobTitle = FormatText(text_id::kWinNetJobTitle, {Arg(text.toStdString())});
  RunState = Running;

  winnet::Credentials credentials;
  credentials.user = settings.user;
  const std::string what = text.toStdString();
  const unsigned bits = winnet::CategoryBits(what);
  OutputWindow* out = OutputSink();
  PageWindow* page = PageSink();
  ::tralbex::RunState* state = &RunState;
  // A password is asked for on the GUI thread, while the worker waits in Send.
  winnet::PasswordProvider ask = [page](const std::string& user, const std::string& server, std::string& password) {
    PasswordRequest request{user, server, {}, false};
    page->Send(WM_TOOL_NOTIFY1, reinterpret_cast<uintptr_t>(&request), 0);
    password = request.password;
    return request.given;
  };
  BrowserFactory browsers = browsers_;
  winnet::ServerQuery query = query_;
  const bool haveQuery = haveQuery_;
  const int timeoutMs = settings.timeoutMs;
  bool started = StartWorker([=]() mutable {
    page->Send(WM_TOOL_RUNSTATE, 0, 0);
    if (bits) {
      std::unique_ptr<winnet::NetworkBrowser> browser =
          browsers ? browsers(credentials, ask, state) : winnet::MakeSmbBrowser(credentials, ask, timeoutMs, state);
      if (browser)
        winnet::EnumerateNetwork(out, *browser, nullptr, bits, *state);
      else
        AppendOutput(out, LoadText(text_id::kLoadLibraryFailed) + "\r\n");
    } else {
      if (!haveQuery) query = winnet::LoadServerQuery(credentials, state);
      winnet::ShowServerInfo(out, what, query);
      if (state->load() != StopRequested) AppendOutput(out, LoadText(winnet::kCompletedText) + "\r\n");
    }
    state->store(Idle);
    page->Send(WM_TOOL_RUNSTATE, 0, 0);
    page->Send(WM_TOOL_NOTIFY0, kWalkEnded, 0);
  });
  if (!started) StopAnimation();
}

intptr_t CToolMisc::OnToolMessage(unsigned msg, uintptr_t w, intptr_t) {
  if (msg == WM_TOOL_NOTIFY0 && w == kWalkEnded) {
    StopAnimation();
  } else if (msg == WM_TOOL_NOTIFY1 && w) {
    auto* request = reinterpret_cast<PasswordRequest*>(w);
    QString password;
    request->given = AskPassword(QString::fromStdString(request->user), QString::fromStdString(request->server), password);
    request->password = password.toStdString();
  }
  return 0;
}

}  // namespace tralbex

tralbex::CToolPage* CreateWinNetPage(tralbex::PageServices& services) { return new tralbex::CToolMisc(services); }
