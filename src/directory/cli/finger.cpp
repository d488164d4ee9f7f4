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
  command.run = [target](Context& context) {
    std::string text = CleanHostName(*target);
    if (text.empty()) return UsageError("finger", "no host given");
    return RunSessionCommand(context, SessionMember::Finger, text, text);
  };
}

}  // namespace tralbex::cli
