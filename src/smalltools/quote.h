// The Quote tool's worker: Quote of the Day (RFC 865, TCP 17). It connects, sends nothing, and shows
// what the server sends until the server closes the connection.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <thread>

#include "net/settings.h"
#include "net/sinks.h"

namespace tralbex {

inline constexpr uint16_t kQuotePort = 17;
// Bounds of one run: the connect, the silence between two pieces, the bytes of one read, and the
// bytes shown in all (a quote is at most 512 characters; more is a misbehaving server).
inline constexpr unsigned kQuoteConnectTimeoutMs = 20000;
inline constexpr unsigned kQuoteReadTimeoutMs = 20000;
inline constexpr std::size_t kQuoteChunk = 1023;
inline constexpr std::size_t kQuoteMaxBytes = 64 * 1024;
// Stop is looked at this often while the worker waits.
inline constexpr unsigned kQuoteStopSliceMs = 100;

inline constexpr const char* kQuoteSection = "Quote";

// Notifications: WM_TOOL_NOTIFY0 (0) when the run starts; WM_TOOL_NOTIFY1 (0) when it has ended and
// RunState is Idle again (both refresh the Start caption).
struct QuoteRequest {
  std::string server;           // after CleanHostName
  uint16_t port = kQuotePort;   // tests use other ports
  OutputWindow* output = nullptr;
  PageWindow* page = nullptr;
  RunState* runState = nullptr;
  // Optional: the server's bytes as they came, beside the escaped text on `output` (the CLI's JSON).
  std::function<void(std::string_view)> received;
};

// How a run ended.
enum class QuoteEnd { kComplete, kSilent, kStopped, kFailed };

// Runs on the calling thread; RunState must be Running. Received text is shown with AppendEscaped; the
// run ends with "\r\n". When the name does not resolve or the connection fails, one line with the
// error text is shown. Stop (RunState not Running) ends the run within kQuoteStopSliceMs.
QuoteEnd QuoteWorker(QuoteRequest& request);

// Starts QuoteWorker on a thread of its own; the caller joins `worker`. False when no thread could be
// made.
bool StartQuote(QuoteRequest request, std::thread& worker);

// The default quote server (a setting of section "Quote", "DefaultServer").
std::string QuoteDefaultServer(const SettingsStore& store);

}  // namespace tralbex
