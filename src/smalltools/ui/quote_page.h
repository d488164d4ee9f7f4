// The Quote page: fetches a quotation from a Quote of the Day server and shows it.
#pragma once

#include <cstdint>
#include <string>

#include "app/tool_page.h"
#include "smalltools/quote.h"

namespace tralbex {

class CToolQuote : public CToolPage {
  Q_OBJECT

 public:
  explicit CToolQuote(PageServices& services, QWidget* parent = nullptr);
  ~CToolQuote() override;

  const std::string& Server() const { return server_; }
  // Tests: a loopback server on a port of its own.
  void SetPortForTesting(uint16_t port) { port_ = port; }

 protected:
  void InitPage() override;
  void OnStart() override;
  intptr_t OnToolMessage(unsigned msg, uintptr_t w, intptr_t l) override;
  std::pair<unsigned, unsigned> StartStopTextIds() const override { return {324, 323}; }

 private:
  std::string server_;
  uint16_t port_ = kQuotePort;
};

}  // namespace tralbex

tralbex::CToolPage* CreateQuotePage(tralbex::PageServices& services);
