// orv ui: serves the printers, their property sheets and the jobs to a
// browser until it is interrupted; tools/ui holds the server.
#include "tools/orv/ui_command.h"

#include <string>

#include "tools/orv/print_commands.h"
#include "tools/ui/server.h"

namespace orv::tool {

void AddUiCommand(CLI::App& app, std::function<int()>& run) {
  static std::string listen;
  CLI::App* sub = app.add_subcommand("ui", "serve the printers, their property sheets and the jobs to a browser");
  sub->add_option("--listen", listen, "address and port to listen on (default: 127.0.0.1 and a free port)")
      ->type_name("ADDR:PORT");
  sub->callback([&] {
    run = [&] {
      orv::ui::ServeOptions options;
      if (!listen.empty() && !orv::ui::ParseListen(listen, &options))
        throw UsageError("--listen " + listen + ": not ADDR:PORT (e.g. 127.0.0.1:8080)");
      options.errorText = [](unsigned long error) { return ErrorText(static_cast<DWORD>(error)); };
      const int rc = orv::ui::Serve(options);
      EndSpooler();
      return rc;
    };
  });
}

}  // namespace orv::tool
