// The Preferences dialog (File menu): the user's choice of ICMP transport ("Settings"/"RawSock"), so
// that nobody edits the machine-wide file by hand, and the look of the program (System, Light, Dark). A
// machine-wide "RawSock" overrides the user's choice; the dialog then shows it and offers nothing to
// change there.
#pragma once

#include <QDialog>

#include "app/appearance.h"
#include "app/tool_page.h"
#include "net/ini_settings.h"
#include "net/raw_sock.h"

class QButtonGroup;
class QLabel;

namespace tralbex {

class CPreferencesDialog : public QDialog {
  Q_OBJECT

 public:
  // `machine` is the machine-wide file as read now; `access` what this user may open now.
  CPreferencesDialog(PageServices& services, const MachineSettings& machine, IcmpAccess access,
                     QWidget* parent = nullptr);

  // The RawSock value the buttons show (0, 1 or 2).
  int ChosenRawSock() const;
  void SetChosenRawSock(int value);
  // The look the buttons show.
  Appearance ChosenAppearance() const;
  void SetChosenAppearance(Appearance appearance);

  // Stores the choice in the user's settings and makes it the one the tools use from their next start.
  void accept() override;

 private:
  PageServices& services_;
  MachineSettings machine_;
  QButtonGroup* choices_ = nullptr;
  QButtonGroup* looks_ = nullptr;
};

}  // namespace tralbex
