// tralbex-cli finger [USER]@HOST
#include <cstdio>
#include <memory>
#include <string>

#include "directory/cli/common.h"
#include "net/output.h"

namespace tralbex::cli {

void RegisterFingerCommand(Registry& registry) {
  Command& command = registry.Add("finger", "Ask a host's finger service about a user ([USER]@HOST)");
  auto target = std::make_shared<std::string>();
  command.Positional("target", *target, "USER@HOST asks about a user, @HOST or HOST about the host").Required();
  command.json = true;
  command.run = [target](Context& context) {
    std::string text = CleanHostName(*target);
    if (text.empty()) return UsageError("finger", "no host given");
    JsonReport report("finger");
    const FingerTarget split = SplitFingerText(text);
    report.inputs["target"] = JsonText(text);
    report.inputs["host"] = JsonText(split.host);
    report.inputs["user"] = JsonText(split.request.substr(0, split.request.find("\r\n")));
    return RunSessionCommand(context, SessionMember::Finger, text, text, split.host, report);
  };
}

}  // namespace tralbex::cli
