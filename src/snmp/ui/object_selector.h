// The "SNMP Object Selector": the MIB database as a tree, an object identifier and an instance field.
// It opens on the object it is given, selected, with the instance beneath it in its own field.
#pragma once

#include <QDialog>
#include <QString>

#include <string>

class QLineEdit;
class QTreeWidget;
class QTreeWidgetItem;

namespace tralbex {

class CMibTable;

inline constexpr int kSelectorMaxObjectId = 511;
inline constexpr int kSelectorMaxInstance = 49;

class CMibSelectorDlg : public QDialog {
  Q_OBJECT

 public:
  // `mib` null: the process-wide table (loaded here on first use).
  CMibSelectorDlg(const QString& objectId, const QString& instance, const CMibTable* mib = nullptr,
                  QWidget* parent = nullptr);

  QString ObjectId() const;
  QString Instance() const;
  QTreeWidget* Tree() const { return tree_; }
  QLineEdit* ObjectEdit() const { return object_; }
  QLineEdit* InstanceEdit() const { return instance_; }

 private:
  void Fill(const CMibTable& mib);
  // Selects the node of a dotted identifier; false when an arc has no node.
  bool SelectPath(const QString& dotted);
  void OnSelectionChanged();

  QTreeWidget* tree_ = nullptr;
  QLineEdit* object_ = nullptr;
  QLineEdit* instance_ = nullptr;
};

// Runs the selector modally. On OK, objectId holds the choice and true is returned. Without an instance
// buffer, a non-empty instance is appended to objectId after a ".".
bool SelectObject(QWidget* owner, std::string& objectId, std::string* instance = nullptr);

}  // namespace tralbex
