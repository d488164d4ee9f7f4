// The narrow seam between WinNet and Samba's client library. The library pulls in a hundred shared
// objects, so it lives in a module of its own that is loaded when WinNet first walks, instead of
// slowing the start of every other tool.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace tralbex::winnet {

// Entry kinds, as the client library numbers them.
enum SmbEntryType : unsigned {
  kSmbWorkgroup = 1,
  kSmbServer = 2,
  kSmbFileShare = 3,
  kSmbPrinterShare = 4,
  kSmbCommsShare = 5,
  kSmbIpcShare = 6,
};

struct SmbEntry {
  unsigned type = 0;
  std::string name;
};

class SmbSession {
 public:
  virtual ~SmbSession() = default;
  // The entries of an smb:// URL; 0, or the errno of the failure. `browse` reads it through the NetBIOS
  // browse service (SMB1 only); otherwise over SMB2/3.
  virtual int List(const std::string& url, bool browse, std::vector<SmbEntry>& entries) = 0;
  // The password to log in to `server` with from now on (the cached connections are dropped).
  virtual void SetPassword(const std::string& server, const std::string& password) = 0;
  // Starts a list and reports it through `done` (the status and the entries), possibly later and on
  // another thread. By default the list runs at once.
  using ListDone = std::function<void(int error, std::vector<SmbEntry> entries)>;
  virtual void ListAsync(const std::string& url, bool browse, ListDone done) {
    std::vector<SmbEntry> entries;
    int error = List(url, browse, entries);
    done(error, std::move(entries));
  }
  // True when lists run side by side (ListAsync returns at once, List may be called from several
  // threads).
  virtual bool Concurrent() const { return false; }
  // Ends the lists in progress at once (they fail) and refuses new ones.
  virtual void Cancel() {}
  // Sets the library up for one kind of list without contacting anyone.
  virtual void Warm(bool /*browse*/) {}
};

// The module's entry: a session for a user (empty: anonymous), or null when the library cannot start.
using SmbOpenFunction = SmbSession* (*)(const char* user, const char* workgroup, const char* password,
                                         int timeoutMs);
inline constexpr const char* kSmbModuleFile = "tralbex-smb.so";
inline constexpr const char* kSmbOpenSymbol = "TralbexSmbOpen";
// Optional: loads ahead what the library loads on first use, before helper processes are forked.
inline constexpr const char* kSmbPreloadSymbol = "TralbexSmbPreload";

}  // namespace tralbex::winnet
