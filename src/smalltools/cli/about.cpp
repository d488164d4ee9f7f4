// tralbex-cli about: the About page's client information report.
#include "cli/registry.h"
#include "cli/run.h"
#include "smalltools/about_report.h"

namespace tralbex::cli {

void RegisterAboutCommand(Registry& registry) {
  Command& c = registry.Add("about", "Print the client information report of the About page");
  c.run = [](Context& context) {
    RunState state{Running};
    return RunCommand(state, [&] {
      context.print(BuildAboutReport());
      return static_cast<int>(kExitOk);
    });
  };
}

}  // namespace tralbex::cli
