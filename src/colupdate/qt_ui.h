// The Qt dialog and message boxes of the updater.
#pragma once

#include <QDialog>
#include <memory>

#include "colupdate/updater_ui.h"

class QApplication;
class QListWidget;
class QPushButton;

namespace colupdate {

// "External Database": the three choices with their explanations and the list of databases.
// Finishes with 6 for Yes, 7 for No, and 2 (or 0 when closed) for Cancel.
class ExternalDatabaseDialog : public QDialog {
 public:
  static constexpr int kYesId = 6;
  static constexpr int kNoId = 7;
  static constexpr int kCancelId = 2;

  explicit ExternalDatabaseDialog(const std::vector<std::string>& lines, QWidget* parent = nullptr);
  static DialogChoice ChoiceFor(int result);

  QPushButton* yesButton() const { return yes_; }
  QPushButton* noButton() const { return no_; }
  QPushButton* cancelButton() const { return cancel_; }
  QListWidget* list() const { return list_; }

 private:
  QPushButton* yes_;
  QPushButton* no_;
  QPushButton* cancel_;
  QListWidget* list_;
};

// Shows the dialog and the message boxes with Qt Widgets, creating the application object for the
// call when the caller has none.
class QtUi : public UpdaterUi {
 public:
  QtUi();
  ~QtUi() override;
  DialogChoice AskExternalDatabases(const std::vector<std::string>& lines) override;
  bool AskYesNo(std::string_view caption, std::string_view text) override;
  void ShowWarning(std::string_view caption, std::string_view text) override;

  // True when widgets can be shown: a widget application runs already, or none runs and a display or
  // a platform plugin is configured.
  static bool Available();

 private:
  void EnsureApplication();
  std::unique_ptr<QApplication> ownApplication_;
};

}  // namespace colupdate
