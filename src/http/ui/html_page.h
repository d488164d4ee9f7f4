// CToolHtml: the HTML page. The user types a URL and presses Start; the fetch thread shows the
// response in the output window as received ("Raw"), with a line break before each opening tag
// ("Formatted") or as readable text ("Interpreted", chosen by the stored "Flag").
#pragma once

#include "app/tool_page.h"
#include "http/http_fetch.h"

class QCheckBox;
class QLineEdit;
class QRadioButton;

namespace tralbex {

class CToolHtml : public CToolPage {
  Q_OBJECT

 public:
  explicit CToolHtml(PageServices& services, QWidget* parent = nullptr);
  ~CToolHtml() override;

  // The mode bits Start would use now: 1 Formatted, else 2 Interpreted, else 0; plus 8 Header Only.
  int ModeBits() const;

 protected:
  void InitPage() override;
  void OnStart() override;
  intptr_t OnToolMessage(unsigned msg, uintptr_t w, intptr_t l) override;

 private:
  // The view buttons are exclusive among themselves by hand: the hidden Interpreted button may be
  // checked beside Raw, as the stored flag says.
  void PickView(QRadioButton* picked);

  QRadioButton* raw_ = nullptr;
  QRadioButton* formatted_ = nullptr;
  QRadioButton* interpreted_ = nullptr;
  QCheckBox* headOnly_ = nullptr;
  QCheckBox* insecure_ = nullptr;
  QLineEdit* timeout_ = nullptr;
};

}  // namespace tralbex

tralbex::CToolPage* CreateHtmlPage(tralbex::PageServices& services);
