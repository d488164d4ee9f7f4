// CToolLookup: the Lookup page. It gathers the name, the server, the query type and the verbose flag,
// and shows what the lookup engine prints; the "(stack)" path asks the system resolver on this thread.
#pragma once

#include <string>

#include "app/tool_page.h"

class QCheckBox;

namespace tralbex {

class CToolLookup : public CToolPage {
  Q_OBJECT

 public:
  // `resolvConf` is where the configured name servers are read from (tests pass their own file).
  explicit CToolLookup(PageServices& services, std::string resolvConf = "/etc/resolv.conf");

  QComboBox* ServerCombo() const { return server_; }
  QComboBox* TypeList() const { return types_; }
  QCheckBox* VerboseBox() const { return verbose_; }
  bool ResolverMode() const { return resolverMode_; }
  // "Look this up" of a report list: the name or address goes into the name field.
  bool StartWith(const QString& host) override { return StartWithHost(host); }

 protected:
  void InitPage() override;
  void OnStart() override;
  intptr_t OnToolMessage(unsigned msg, uintptr_t w, intptr_t l) override;

 private:
  void OnServerChanged();
  void FillTypes(bool resolver);

  std::string resolvConf_;
  QComboBox* server_ = nullptr;
  QComboBox* types_ = nullptr;
  QCheckBox* verbose_ = nullptr;
  bool resolverMode_ = false;
};

}  // namespace tralbex
