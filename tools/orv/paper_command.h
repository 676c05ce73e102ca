// orv paper list.
#pragma once

#include <CLI/CLI.hpp>

#include <functional>
#include <string>

namespace orv::tool {

struct PaperList {
  std::string printer;  // positional or --printer
  bool json = false;
};
int Run(const PaperList& command);

// Registers "orv paper list".
void AddPaperCommands(CLI::App& app, std::function<int()>& run);

}  // namespace orv::tool
