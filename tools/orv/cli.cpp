// The orv command: every subcommand's arguments are declared here, parsed
// into the records of commands.h, and handed to the matching Run function.
// A later command adds its record to commands.h, its options below, and a
// source file with its Run.

#include <CLI/CLI.hpp>

#include <functional>
#include <iostream>

#include "platform/include/host/files.h"
#include "platform/include/host/process.h"
#include "platform/include/host/registry.h"
#include "tools/orv/commands.h"
#include "tools/orv/name_match.h"
#include "tools/orv/paper_command.h"
#include "tools/orv/print_cli.h"
#include "tools/orv/printer_commands.h"
#include "tools/orv/properties_command.h"
#include "tools/orv/ui_command.h"

namespace {

using namespace orv::tool;

// Prints the first line of a message: errors are one line on stderr.
void PrintError(const std::string& message) {
  std::cerr << "orv: " << message.substr(0, message.find('\n')) << '\n';
}

// A word where a command is expected that names none: said with the
// nearest commands before CLI11 would call it an unexpected argument.
// Options are skipped (--root with its value, wherever it stands).
std::optional<std::string> UnknownCommand(CLI::App& app, int argc, char** argv) {
  CLI::App* level = &app;
  std::string path = "orv";
  for (int i = 1; i < argc; ++i) {
    const std::string word = argv[i];
    if (word == "--root") {
      ++i;
      continue;
    }
    if (word.rfind("-", 0) == 0) continue;
    const std::vector<CLI::App*> commands = level->get_subcommands([](CLI::App*) { return true; });
    if (commands.empty()) return std::nullopt;  // a command's own arguments from here on
    CLI::App* found = nullptr;
    std::vector<std::string> names;
    for (CLI::App* c : commands) {
      names.push_back(c->get_name());
      if (c->get_name() == word) found = c;
    }
    if (!found)
      return "\"" + word + "\" is not an " + path + " command" + orv::tool::DidYouMean(word, names) +
             " (" + path + " --help lists them)";
    level = found;
    path += " " + word;
  }
  return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"orv: install, configure and drive the printer driver suite in a virtual Windows root"};
  app.name("orv");
  app.require_subcommand(1);
  // Options of a command may follow its subcommands: orv printer list --root DIR.
  app.fallthrough();
  app.set_version_flag("--version", std::string("orv ") + ORV_VERSION);

  std::string root;
  app.add_option("--root", root, "the virtual Windows root (default: $ORV_ROOT, else $XDG_DATA_HOME/orv)")
      ->type_name("DIR");

  // The command to run once the arguments parsed.
  std::function<int()> run;

  // ---- orv reg ------------------------------------------------------------
  CLI::App* reg = app.add_subcommand("reg", "read and change the registry");
  reg->require_subcommand(1);

  RegQuery query;
  CLI::App* queryCommand = reg->add_subcommand("query", "print a key's values: name, type, data (tab-separated)");
  queryCommand->add_option("KEY", query.key, "e.g. HKLM\\Software\\X")->required();
  queryCommand->add_option("VALUE", query.value, "print this value only");
  queryCommand->callback([&] { run = [&] { return Run(query); }; });

  RegSet set;
  CLI::App* setCommand = reg->add_subcommand("set", "create the key if needed and set one value");
  setCommand->add_option("KEY", set.key)->required();
  setCommand->add_option("VALUE", set.value, "the value's name (\"\" for the default value)")->required();
  setCommand->add_option("TYPE", set.type, "REG_SZ, REG_EXPAND_SZ, REG_MULTI_SZ (a\\0b), REG_DWORD, REG_QWORD, REG_BINARY (hex)")
      ->required();
  setCommand->add_option("DATA", set.data)->required();
  setCommand->callback([&] { run = [&] { return Run(set); }; });

  RegDelete remove;
  CLI::App* deleteCommand = reg->add_subcommand("delete", "delete a value, or a key with everything below it");
  deleteCommand->add_option("KEY", remove.key)->required();
  deleteCommand->add_option("VALUE", remove.value);
  deleteCommand->callback([&] { run = [&] { return Run(remove); }; });

  PreviewJob preview;
  CLI::App* previewCommand = app.add_subcommand("preview", "draw a job file's pages as the printer would, into PNG files");
  previewCommand->add_option("JOB", preview.job, "a job file (.prn)")->required();
  previewCommand->add_option("--dpi", preview.dpi, "resolution of the pictures (default 100)");
  previewCommand->add_option("--out", preview.out, "folder of page-1.png, page-2.png, ... (default .)")->type_name("DIR");
  previewCommand->add_flag("--json", preview.json, "print the decoded ticket and each page's command counts");
  previewCommand->callback([&] { run = [&] { return Run(preview); }; });

  // ---- orv install, port, printer, print, job --------------------------
  AddPrintCommands(app, run);
  AddPropertiesCommands(app, run);
  AddPaperCommands(app, run);
  AddUiCommand(app, run);
  AddPrinterCommands(app, run);

  if (auto unknown = UnknownCommand(app, argc, argv)) {
    PrintError(*unknown);
    return kExitUsage;
  }

  try {
    app.parse(argc, argv);
  } catch (const CLI::Success& e) {  // --help or --version
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    PrintError(e.what());
    return kExitUsage;
  }

  // A program a driver started (HDICOPY at a printer event) runs beside the
  // spooler; here the spooler ends with orv, so orv lets it finish first.
  struct WaitForPrograms {
    ~WaitForPrograms() { platform::files::WaitForStartedPrograms(60000); }
  } waitForPrograms;
  try {
    if (!root.empty()) platform::files::SetRoot(root);
    // Every command but preview works in the root: a refused root or a
    // damaged registry is said once, before anything reads it as empty.
    // orv cups checks it itself: run as root, it works in the root as the
    // root's owner.
    if (!app.got_subcommand(previewCommand) && !app.got_subcommand("cups")) {
      if (auto problem = platform::registry::StoreProblem()) throw CommandError(*problem);
    }
    return run ? run() : kExitUsage;
  } catch (const UsageError& e) {
    PrintError(e.what());
    return kExitUsage;
  } catch (const std::exception& e) {
    PrintError(e.what());
    return kExitFailed;
  }
}
