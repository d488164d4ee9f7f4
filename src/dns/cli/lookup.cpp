// tralbex-cli lookup: the Lookup page's engine from a shell, printing what the page's output window
// shows, or with --json one document with the records read out of the reply (or the zone listing).
#include <array>
#include <cstdio>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "cli/json_out.h"
#include "cli/registry.h"
#include "cli/run.h"
#include "dns/lookup.h"
#include "dns/lookup_kit.h"
#include "dns/rdata_text.h"
#include "net/byte_reader.h"
#include "net/output.h"

namespace tralbex::cli {

namespace {

// Everything the engine writes, replaced or appended, goes straight to the terminal. The last line
// with words in it is kept: with --json it says why a run failed.
class PrintingOutput final : public OutputWindow {
 public:
  explicit PrintingOutput(Context& context) : context_(context) {}
  void Insert(std::string_view piece, std::size_t) override {
    Keep(piece);
    context_.print(piece);
  }
  void SetText(std::string_view text) override {
    Keep(text);
    context_.print(text);
  }
  std::string Text() const override { return {}; }
  std::size_t Length() const override { return 0; }  // nothing kept, so nothing to trim
  bool Alive() const override { return true; }
  const std::string& LastLine() const { return last_; }

 private:
  void Keep(std::string_view text) {
    std::istringstream lines{std::string(text)};
    for (std::string line; std::getline(lines, line);) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (!line.empty() && line != "**complete**") last_ = line;
    }
  }
  Context& context_;
  std::string last_;
};

// RCODE mnemonics as RFC 1035 and RFC 6895 name them (the text output keeps its own spellings).
std::string RcodeName(unsigned rcode) {
  static constexpr std::array<const char*, 11> kNames = {"NOERROR", "FORMERR",  "SERVFAIL", "NXDOMAIN",
                                                          "NOTIMP",  "REFUSED",  "YXDOMAIN", "YXRRSET",
                                                          "NXRRSET", "NOTAUTH",  "NOTZONE"};
  return rcode < kNames.size() ? kNames[rcode] : "RCODE" + std::to_string(rcode);
}

std::string ClassName(uint16_t rclass) {
  if (rclass == kDnsClassIn) return "IN";
  if (rclass == 3) return "CH";
  if (rclass == 4) return "HS";
  return "CLASS" + std::to_string(rclass);
}

std::vector<std::string> Fields(const std::string& text) {
  std::vector<std::string> fields;
  std::istringstream in(text);
  for (std::string f; in >> f;) fields.push_back(f);
  return fields;
}

// A row for one record: the common keys, then the fields of the types whose data splits plainly.
Json RecordRow(const DnsRecordText& r) {
  Json row = Json::object();
  row["section"] = r.section;
  row["name"] = JsonText(r.name);
  row["ttl"] = r.ttl;
  row["class"] = ClassName(r.rclass);
  row["type"] = DnsRecordTypeName(r.type);
  row["data"] = JsonText(r.data);
  const std::vector<std::string> f = Fields(r.data);
  auto number = [](const std::string& text) { return std::stoul(text); };
  try {
    switch (r.type) {
      case kDnsTypeA:
      case kDnsTypeAaaa:
        row["address"] = r.data;
        break;
      case kDnsTypeNs:
      case kDnsTypeCname:
      case kDnsTypePtr:
      case kDnsTypeDname:
        row["target"] = JsonText(r.data);
        break;
      case kDnsTypeMx:
        if (f.size() == 2) {
          row["preference"] = number(f[0]);
          row["exchange"] = JsonText(f[1]);
        }
        break;
      case kDnsTypeSrv:
        if (f.size() == 4) {
          row["priority"] = number(f[0]);
          row["weight"] = number(f[1]);
          row["port"] = number(f[2]);
          row["target"] = JsonText(f[3]);
        }
        break;
      case kDnsTypeSoa:
        if (f.size() == 7) {
          row["mname"] = JsonText(f[0]);
          row["rname"] = JsonText(f[1]);
          row["serial"] = number(f[2]);
          row["refresh"] = number(f[3]);
          row["retry"] = number(f[4]);
          row["expire"] = number(f[5]);
          row["minimum"] = number(f[6]);
        }
        break;
      case kDnsTypeCaa:
        if (f.size() >= 3) {
          row["flags"] = number(f[0]);
          row["tag"] = JsonText(f[1]);
        }
        break;
      case kDnsTypeSvcb:
      case kDnsTypeHttps:
        if (f.size() >= 2) {
          row["priority"] = number(f[0]);
          row["target"] = JsonText(f[1]);
        }
        break;
      default:
        break;
    }
  } catch (const std::exception&) {
    // The data text comes from our own reader, so a field that is not a number does not happen; if it
    // did, the row keeps its data text and goes without the typed fields.
  }
  return row;
}

// The summary of a reply: rcode, the section counts, the header flags and the EDNS pseudo-record.
void SummariseReply(JsonReport& report, const std::vector<uint8_t>& reply) {
  ByteReader r(reply);
  uint16_t id = 0, flags = 0, counts[4] = {};
  if (!r.ReadU16(id) || !r.ReadU16(flags)) return;
  for (auto& c : counts)
    if (!r.ReadU16(c)) return;
  report.summary["rcode"] = RcodeName(flags & 0xFu);
  report.summary["counts"] = {{"question", counts[0]}, {"answer", counts[1]}, {"authority", counts[2]},
                              {"additional", counts[3]}};
  Json names = Json::array();
  static constexpr std::array<std::pair<uint16_t, const char*>, 5> kFlags = {
      {{kDnsFlagQr, "qr"}, {kDnsFlagAa, "aa"}, {kDnsFlagTc, "tc"}, {kDnsFlagRd, "rd"}, {kDnsFlagRa, "ra"}}};
  for (const auto& [bit, name] : kFlags)
    if (flags & bit) names.push_back(name);
  if (flags & 0x0020) names.push_back("ad");
  if (flags & 0x0010) names.push_back("cd");
  report.summary["flags"] = names;
  report.summary["edns"] = Json();
}



struct LookupOptions {
  std::string name;
  std::string server = std::string(kStackServer);
  std::string type = "A";
  bool verbose = false;
};

// --json: the same run, the text thrown away, and one document from what the run read.
int RunLookupJson(Context& context, const LookupOptions& options, const std::string& name, uint16_t type) {
  JsonReport report("lookup");
  report.inputs["name"] = JsonText(name);
  report.inputs["type"] = options.type;
  report.inputs["server"] = JsonText(options.server);
  if (name.empty()) return report.Finish(UsageError("lookup", "no name to look up"), "no name to look up");

  PrintingOutput out(context);
  RunState state{Running};
  if (options.server.empty() || options.server == kStackServer) {
    ResolverAnswer answer;
    const int status = RunCommand(state, [&] {
      return static_cast<int>(ResolverLookup(name, &out, nullptr, &answer) == LookupOutcome::Answered ? kExitOk
                                                                                                     : kExitFailed);
    });
    for (const auto& address : answer.addresses)
      report.rows.push_back({{"section", "resolver"},
                             {"name", JsonText(answer.officialName)},
                             {"type", "A"},
                             {"data", address},
                             {"address", address}});
    Json aliases = Json::array();
    for (const auto& alias : answer.aliases) aliases.push_back(JsonText(alias));
    report.summary["official_name"] = status == kExitOk ? Json(JsonText(answer.officialName)) : Json();
    report.summary["aliases"] = aliases;
    report.summary["counts"] = {{"answer", answer.addresses.size()}};
    return report.Finish(status, status == kExitOk ? std::string() : JsonText(out.LastLine()));
  }

  LookupRequest request;
  request.output = &out;
  request.server = options.server;
  request.name = name;
  request.queryType = type;
  request.verbose = options.verbose;
  request.runState = &state;
  std::vector<uint8_t> reply;
  request.replyOut = &reply;
  unsigned zoneRecords = 0;
  if (type == kDnsRequestZone) {
    request.onZoneRecord = [&](const DnsRecordText& record) {
      ++zoneRecords;
      report.rows.push_back(RecordRow(record));
    };
  } else {
    const LookupQuestion question = LookupQuestionFor(name, type);
    report.inputs["query_name"] = JsonText(question.name);
    report.inputs["query_type"] = question.type == kDnsRequestAll ? "ANY" : DnsRecordTypeName(question.type);
  }
  const int status = RunCommand(state, [&] {
    return static_cast<int>(LookupWorker(request) == LookupOutcome::Answered ? kExitOk : kExitFailed);
  });

  if (type == kDnsRequestZone) {
    report.summary["records"] = zoneRecords;
    report.summary["complete"] = status == kExitOk;
  } else if (!reply.empty()) {
    SummariseReply(report, reply);
    const std::string problem = DnsForEachRecord(reply, [&](const DnsRecordText& record) {
      if (record.type == kDnsTypeOpt) {
        // The OPT pseudo-record is no record: it goes into the summary, as dig's pseudo-section.
        if (auto edns = DnsParseEdns(record.rclass, record.ttl, {})) {
          report.summary["edns"] = {{"version", edns->version},
                                    {"udp", edns->udpSize},
                                    {"do", (edns->flags & kDnsEdnsFlagDo) != 0},
                                    {"options", JsonText(record.data)}};
        }
        return;
      }
      report.rows.push_back(RecordRow(record));
    });
    if (!problem.empty()) report.summary["malformed"] = JsonText(problem);
  }
  std::string message;
  if (status != kExitOk) message = JsonText(out.LastLine());
  return report.Finish(status, message);
}

}  // namespace

void RegisterLookupCommand(Registry& registry) {
  auto options = std::make_shared<LookupOptions>();
  Command& command = registry.Add("lookup", "Look a name or address up, or list a zone, through a DNS server");
  command.Positional("NAME", options->name, "Name or IP address to look up (the zone for --type ZONE)").Required();
  command.Option("--server", options->server, "DNS server name or address; \"(stack)\" asks the system resolver")
      .ShowDefault();
  std::vector<std::string_view> types;
  types.reserve(kLookupQueryTypes.size());
  for (const auto& t : kLookupQueryTypes) types.emplace_back(t.option);
  command.Option("--type", options->type, "Query type").OneOf(std::move(types), true).ShowDefault();
  command.Flag("--verbose", options->verbose, "Print the whole reply: header, question and every section");

  command.json = true;
  command.run = [options](Context& context) -> int {
    const std::string name = CleanHostName(options->name);
    // The parser stores the type spelt as listed, so it is always found.
    const uint16_t type = kLookupQueryTypes[LookupTypeIndex(options->type).value_or(0)].type;
    if (context.json) return RunLookupJson(context, *options, name, type);
    if (name.empty()) return UsageError("lookup", "no name to look up");
    PrintingOutput out(context);
    RunState state{Running};
    if (options->server.empty() || options->server == kStackServer) {
      return RunCommand(state, [&] {
        return static_cast<int>(ResolverLookup(name, &out, nullptr) == LookupOutcome::Answered ? kExitOk : kExitFailed);
      });
    }

    LookupRequest request;
    request.output = &out;
    request.server = options->server;
    request.name = name;
    request.queryType = type;
    request.verbose = options->verbose;
    request.runState = &state;
    return RunCommand(state, [&] {
      return static_cast<int>(LookupWorker(request) == LookupOutcome::Answered ? kExitOk : kExitFailed);
    });
  };
}

}  // namespace tralbex::cli
