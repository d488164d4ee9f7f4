// The module that holds Samba's client library (see smb_session.h). Two contexts: the browse service
// answers over SMB1 only, so workgroup and server lists use a context limited to it; shares and the
// rest use SMB2/3. The library keeps the protocol range per process, not per context, so it is set
// for each list, and lists in one process run one after the other. The user's smb.conf is read as
// usual and never changed.
#include <dlfcn.h>
#include <iconv.h>
#include <libsmbclient.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <string>

#include "winnet/smb_session.h"

namespace tralbex::winnet {
namespace {

// Samba writes its diagnostics through this; nothing in the program shows them.
void DiscardLog(void*, int, const char*) {}

class Session final : public SmbSession {
 public:
  Session(std::string user, std::string workgroup, std::string password, int timeoutMs)
      : user_(std::move(user)), workgroup_(std::move(workgroup)), password_(std::move(password)), timeoutMs_(timeoutMs) {}
  ~Session() override {
    if (browse_) smbc_free_context(browse_, 1);
    if (shares_) smbc_free_context(shares_, 1);
  }

  int List(const std::string& url, bool browse, std::vector<SmbEntry>& entries) override {
    entries.clear();
    SMBCCTX* context = Context(browse);
    if (!context) return errno ? errno : ENOMEM;
    // The protocol range is the process's, not the context's: it is set again for each list, which
    // the library reads when it connects.
    SetProtocols(context, browse);
    errno = 0;
    SMBCFILE* dir = smbc_getFunctionOpendir(context)(context, url.c_str());
    if (!dir) return errno ? errno : EIO;
    while (smbc_dirent* entry = smbc_getFunctionReaddir(context)(context, dir)) {
      SmbEntry e;
      e.type = entry->smbc_type;
      e.name.assign(entry->name, strnlen(entry->name, entry->namelen ? entry->namelen : 1024));
      entries.push_back(std::move(e));
    }
    smbc_getFunctionClosedir(context)(context, dir);
    return 0;
  }

  void Warm(bool browse) override { Context(browse); }

  void SetPassword(const std::string& server, const std::string& password) override {
    passwords_[server] = password;
    for (SMBCCTX* context : {browse_, shares_})
      if (context) smbc_getFunctionPurgeCachedServers(context)(context);
  }

 private:
  static void Auth(SMBCCTX* context, const char* server, const char*, char* workgroup, int workgroupSize,
                   char* user, int userSize, char* password, int passwordSize) {
    auto* self = static_cast<Session*>(smbc_getOptionUserData(context));
    auto put = [](char* to, int size, const std::string& value) {
      if (size <= 0) return;
      std::size_t n = std::min(value.size(), static_cast<std::size_t>(size - 1));
      std::memcpy(to, value.data(), n);
      to[n] = '\0';
    };
    if (!self) return;
    auto found = self->passwords_.find(server ? server : "");
    if (!self->workgroup_.empty()) put(workgroup, workgroupSize, self->workgroup_);
    put(user, userSize, self->user_);
    put(password, passwordSize, found != self->passwords_.end() ? found->second : self->password_);
  }

  SMBCCTX* Context(bool browse) {
    return browse ? Context(browse_, "NT1", "NT1", 139) : Context(shares_, "SMB2_02", "SMB3", 0);
  }

  static void SetProtocols(SMBCCTX* context, bool browse) {
    if (browse) smbc_setOptionProtocols(context, "NT1", "NT1");
    else smbc_setOptionProtocols(context, "SMB2_02", "SMB3");
  }

  // `port` 0 lets the library choose; the browse service is reached over NetBIOS sessions (port 139),
  // where an anonymous SMB1 login succeeds at the first try instead of after a refused one on 445.
  SMBCCTX* Context(SMBCCTX*& slot, const char* minProtocol, const char* maxProtocol, uint16_t port) {
    if (slot) return slot;
    SMBCCTX* context = smbc_new_context();
    if (!context) return nullptr;
    smbc_setDebug(context, 0);
    smbc_setLogCallback(context, nullptr, DiscardLog);
    smbc_setOptionUserData(context, this);
    smbc_setFunctionAuthDataWithContext(context, Auth);
    smbc_setTimeout(context, timeoutMs_);
    smbc_setOptionProtocols(context, minProtocol, maxProtocol);
    if (port != 0) smbc_setPort(context, port);
    if (!smbc_init_context(context)) {
      smbc_free_context(context, 0);
      return nullptr;
    }
    return slot = context;
  }

  std::string user_, workgroup_, password_;
  int timeoutMs_;
  std::map<std::string, std::string> passwords_;
  SMBCCTX* browse_ = nullptr;
  SMBCCTX* shares_ = nullptr;
};

}  // namespace
}  // namespace tralbex::winnet

extern "C" __attribute__((visibility("default"))) tralbex::winnet::SmbSession* TralbexSmbOpen(
    const char* user, const char* workgroup, const char* password, int timeoutMs) {
  return new tralbex::winnet::Session(user ? user : "", workgroup ? workgroup : "", password ? password : "",
                                      timeoutMs);
}

// Loads ahead what the library would load on its first connection (its authentication plug-in, the
// character set converters), so that the helper processes forked from this one find it loaded instead
// of each loading it again. Nothing of the library's own state is set up here.
extern "C" __attribute__((visibility("default"))) void TralbexSmbPreload() {
  static const bool done = [] {
    Dl_info info{};
    if (::dladdr(reinterpret_cast<void*>(&smbc_new_context), &info) && info.dli_fname) {
      std::string library(info.dli_fname);
      ::dlopen((library.substr(0, library.rfind('/')) + "/samba/gensec/krb5.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    }
    for (const char* charset : {"UTF-16LE", "IBM850"}) ::iconv_open(charset, "UTF-8");
    return true;
  }();
  (void)done;
}
