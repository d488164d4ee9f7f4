#include "snmp/ui/object_selector.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "net/text_ids.h"
#include "net/texts.h"
#include "snmp/codec.h"
#include "snmp/mib.h"

namespace tralbex {

namespace {

constexpr int kArcRole = Qt::UserRole;

QString Q(const std::string& s) { return QString::fromStdString(s); }

void AddChildren(QTreeWidgetItem* parent, const CMibItem& item) {
  for (const auto& child : item.Children()) {
    auto* node = new QTreeWidgetItem(parent, QStringList{Q(child->Name())});
    node->setData(0, kArcRole, child->Arc());
    node->setToolTip(0, Q(child->Identifier()));
    AddChildren(node, *child);
  }
}

}  // namespace

CMibSelectorDlg::CMibSelectorDlg(const QString& objectId, const QString& instance, const CMibTable* mib,
                                 QWidget* parent)
    : QDialog(parent) {
  setWindowTitle(Q(LoadText(text_id::kSnmpSelectorCaption)));
  setObjectName(QStringLiteral("mibSelector"));
  tree_ = new QTreeWidget(this);
  tree_->setObjectName(QStringLiteral("mibTree"));
  tree_->setHeaderHidden(true);
  tree_->setMinimumSize(360, 320);
  object_ = new QLineEdit(this);
  object_->setObjectName(QStringLiteral("objectId"));
  object_->setMaxLength(kSelectorMaxObjectId);
  instance_ = new QLineEdit(this);
  instance_->setObjectName(QStringLiteral("instance"));
  instance_->setMaxLength(kSelectorMaxInstance);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

  auto* form = new QFormLayout;
  auto* objectLabel = new QLabel(Q(LoadText(text_id::kSnmpObjectIdLabel)), this);
  objectLabel->setBuddy(object_);
  auto* instanceLabel = new QLabel(Q(LoadText(text_id::kSnmpInstanceLabel)), this);
  instanceLabel->setBuddy(instance_);
  form->addRow(objectLabel, object_);
  form->addRow(instanceLabel, instance_);
  auto* column = new QVBoxLayout(this);
  column->addWidget(tree_, 1);
  column->addLayout(form);
  column->addWidget(buttons);

  if (!mib) {
    EnsureMibLoaded();
    mib = &ProcessMib();
  }
  Fill(*mib);

  // The given object: "*sysInfo" is the system group; a name is translated (kept when unknown).
  std::string prepared = objectId.toStdString();
  if (IsSysInfo(prepared)) {
    prepared = "1.3.6.1.2.1.1";
  } else if (prepared.empty() || prepared[0] < '1' || prepared[0] > '9') {
    prepared = mib->TranslateName(prepared).value_or(prepared);
  }
  instance_->setText(instance);
  connect(tree_, &QTreeWidget::currentItemChanged, this, [this] { OnSelectionChanged(); });
  const QString dotted = Q(prepared);
  if (!SelectPath(dotted)) {
    const int dot = dotted.lastIndexOf('.');
    if (dot > 0 && SelectPath(dotted.left(dot))) {
      instance_->setText(dotted.mid(dot + 1));
    } else {
      object_->setText(dotted);
    }
  }
}

void CMibSelectorDlg::Fill(const CMibTable& mib) {
  for (const auto& top : mib.TopLevel()) {
    auto* node = new QTreeWidgetItem(tree_, QStringList{Q(top->Name())});
    node->setData(0, kArcRole, top->Arc());
    node->setToolTip(0, Q(top->Identifier()));
    AddChildren(node, *top);
  }
}

bool CMibSelectorDlg::SelectPath(const QString& dotted) {
  const QStringList arcs = dotted.split('.');
  if (arcs.isEmpty() || dotted.isEmpty()) return false;
  QTreeWidgetItem* node = nullptr;
  for (int i = 0; i < tree_->topLevelItemCount() && !node; ++i)
    if (tree_->topLevelItem(i)->data(0, kArcRole).toInt() == arcs[0].toInt()) node = tree_->topLevelItem(i);
  if (!node) return false;
  std::vector<QTreeWidgetItem*> path{node};
  for (int a = 1; a < arcs.size(); ++a) {
    bool ok = false;
    const int arc = arcs[a].toInt(&ok);
    QTreeWidgetItem* next = nullptr;
    for (int c = 0; ok && c < node->childCount() && !next; ++c)
      if (node->child(c)->data(0, kArcRole).toInt() == arc) next = node->child(c);
    if (!next) return false;
    node = next;
    path.push_back(node);
  }
  for (QTreeWidgetItem* p : path) p->setExpanded(true);
  tree_->setCurrentItem(node);
  tree_->scrollToItem(node);
  return true;
}

void CMibSelectorDlg::OnSelectionChanged() {
  // The identifier is rebuilt from the node's arc and its ancestors'.
  QTreeWidgetItem* node = tree_->currentItem();
  if (!node) return;
  QString dotted = QString::number(node->data(0, kArcRole).toInt());
  for (QTreeWidgetItem* p = node->parent(); p; p = p->parent())
    dotted = QString::number(p->data(0, kArcRole).toInt()) + '.' + dotted;
  object_->setText(dotted);
}

QString CMibSelectorDlg::ObjectId() const { return object_->text(); }
QString CMibSelectorDlg::Instance() const { return instance_->text(); }

bool SelectObject(QWidget* owner, std::string& objectId, std::string* instance) {
  CMibSelectorDlg dialog(QString::fromStdString(objectId), instance ? QString::fromStdString(*instance) : QString(),
                         nullptr, owner);
  if (dialog.exec() != QDialog::Accepted) return false;
  objectId = dialog.ObjectId().toStdString();
  const std::string chosenInstance = dialog.Instance().toStdString();
  if (instance) {
    *instance = chosenInstance;
  } else if (!chosenInstance.empty()) {
    objectId += "." + chosenInstance;
  }
  return true;
}

}  // namespace tralbex
