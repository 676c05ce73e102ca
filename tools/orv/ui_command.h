// orv ui: the printers, their sheets and the jobs in a browser.
#pragma once

#include <CLI/CLI.hpp>

#include <functional>

namespace orv::tool {

// Registers "orv ui [--listen ADDR:PORT]".
void AddUiCommand(CLI::App& app, std::function<int()>& run);

}  // namespace orv::tool
