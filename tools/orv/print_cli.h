// Registers orv install, port, printer, print and job with the parser.
#pragma once

#include <CLI/CLI.hpp>

#include <functional>

namespace orv::tool {

// Each subcommand's callback sets run to the command to execute.
void AddPrintCommands(CLI::App& app, std::function<int()>& run);

}  // namespace orv::tool
