// orv printer list, show, set, status and refresh, orv driver list and orv
// media list: printers, their defaults and what they reported, in words or
// as JSON (--json).
#pragma once

#include <CLI/CLI.hpp>

#include <functional>
#include <optional>
#include <string>

#include "tools/orv/printer_options.h"

namespace orv::tool {

struct PrinterSet {
  std::string name;
  std::optional<std::string> port;
  PrinterOptions options;
};
struct PrinterStatusCommand {
  std::string name;
  bool refresh = false;
  bool json = false;
};
struct DriverList {
  bool json = false;
};
struct MediaList {
  std::string printer;
  bool json = false;
};

int Run(const PrinterSet& command);
int Run(const PrinterStatusCommand& command);
int Run(const DriverList& command);
int Run(const MediaList& command);

// Asks the printer for its configuration through its language monitor and
// stores the answer, as the device page's Refresh does. Throws CommandError
// when the printer does not answer; what it told before is then kept.
void RefreshPrinter(const std::string& name);

// Registers orv printer set and status, orv driver list and orv media list.
void AddPrinterCommands(CLI::App& app, std::function<int()>& run);

}  // namespace orv::tool
