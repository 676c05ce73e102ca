// Registers orv install, port, printer, print and job with the parser.
#pragma once

#include <CLI/CLI.hpp>

#include <functional>
#include <string>
#include <utility>

#include "tools/orv/print_commands.h"

namespace orv::tool {

// Each subcommand's callback sets run to the command to execute.
void AddPrintCommands(CLI::App& app, std::function<int()>& run);

// Adds a subcommand of parent that parses into command; its callback sets
// run to the command, run as SpoolerRunner runs it.
template <class Command>
CLI::App* AddSpoolerCommand(CLI::App& parent, std::string name, std::string description, const Command& command,
                            std::function<int()>& run) {
  CLI::App* sub = parent.add_subcommand(std::move(name), std::move(description));
  sub->callback([&run, &command] { run = SpoolerRunner(command); });
  return sub;
}

}  // namespace orv::tool
