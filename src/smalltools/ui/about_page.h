// CAbout: the last page of the sheet. Product name and version, the maker's web and mail buttons, the
// logo, and the client information report about this computer.
#pragma once

#include "app/tool_page.h"

class QPushButton;

namespace tralbex {

class CAbout : public CToolPage {
  Q_OBJECT
 public:
  explicit CAbout(PageServices& services, QWidget* parent = nullptr);

  // The maker's addresses behind the two buttons (settings "About"/"WebAddress" and "SupportAddress").
  QString WebAddress() const;
  QString SupportAddress() const;

  void OnWebButton();
  void OnMailButton();

 protected:
  void InitPage() override;

 private:
  QPushButton* web_ = nullptr;
  QPushButton* mail_ = nullptr;
};

// The report text shown on the page (CR LF lines "Label:\tvalue").
std::string AboutReportText();

}  // namespace tralbex

tralbex::CToolPage* CreateAboutPage(tralbex::PageServices& services);
