// The program's help: bundled HTML shown in a window of its own, opened at a topic's anchor.
#pragma once

#include <QString>
#include <QWidget>

class QTextBrowser;

namespace tralbex {

class HelpWindow : public QWidget {
  Q_OBJECT
 public:
  explicit HelpWindow(QWidget* parent = nullptr);
  // Shows the contents (topic 0) or the section of a topic number.
  void ShowTopic(int topic);
  QString CurrentAnchor() const { return anchor_; }
  static QString AnchorFor(int topic);  // "topic-600"; empty for the contents

 private:
  QTextBrowser* browser_;
  QString anchor_;
};

// The help window of the process (created on first use, owned by the application).
HelpWindow* ProgramHelp();
void DestroyProgramHelp();

}  // namespace tralbex
