// orv printer properties, and the property-sheet script of orv print.
#pragma once

#include <CLI/CLI.hpp>

#include <functional>
#include <string>

#include "platform/include/devmode.h"
#include "platform/include/winbase.h"

namespace orv::tool {

struct PrinterProperties {
  std::string name;
  bool device = false;
  std::string script;    // a script file; empty: describe the pages
  std::string snapshot;  // a folder for one picture per page shown
};
int Run(const PrinterProperties& command);

// Registers "orv printer properties" below the printer command.
void AddPropertiesCommands(CLI::App& app, std::function<int()>& run);

// The document sheet over `devmode` (the driver's whole devmode) driven by
// the script file; the devmode holds the result after OK or Apply. Throws
// CommandError when the script stops; the devmode is then left as it was.
void RunPropertiesScript(HANDLE printer, const std::string& scriptFile, DEVMODEW* devmode);

// Stores `devmode` as the printer's default devmode (and `port` as its port
// when given) the way the property sheets do: level-2 printer information
// with the devmode by pointer. Throws CommandError when it cannot.
void StorePrinterDefaults(HANDLE printer, DEVMODEW* devmode, std::u16string* port = nullptr);

}  // namespace orv::tool
