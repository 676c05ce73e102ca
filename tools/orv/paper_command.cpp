// orv paper list: the papers --paper takes for a printer: the standard
// sheets, the rolls of the widths its model takes and its user forms, with
// code, size in the printer's distance units (as its property pages show
// them), name and kind.
#include <iostream>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/include/host/base.h"
#include "platform/include/host/spooler.h"
#include "platform/include/winspool.h"
#include "settings/devmode.h"
#include "settings/model_info.h"
#include "settings/printer_data.h"
#include "tools/orv/commands.h"
#include "tools/orv/name_match.h"
#include "tools/orv/paper_command.h"
#include "tools/orv/printer_options.h"

namespace orv::tool {

int Run(const PaperList& command) {
  if (command.printer.empty()) throw UsageError("give the printer: orv paper list PRINTER");
  std::u16string name = platform::base::FromUtf8(command.printer);
  HANDLE raw = nullptr;
  if (!OpenPrinterW(name.data(), &raw, nullptr)) {
    std::vector<std::string> names;
    for (const std::u16string& n : platform::spooler::PrinterNames()) names.push_back(platform::base::ToUtf8(n));
    throw CommandError("printer " + command.printer + ": no such printer" + DidYouMean(command.printer, names));
  }
  const platform::spooler::UniquePrinter printer(raw);
  const std::unique_ptr<settings::ModelInfo> model = settings::ModelInfo::ForPrinter(printer.get());
  // The distance units: the printer's setting, else the devmode default
  // (the user's measurement system).
  settings::DevmodeWrapper devmode;
  LONG units = devmode.Extra()->dmxDistanceUnits;
  settings::PrinterDataReader r(printer.get());
  if (auto text = r.Text(settings::kDistanceUnitsValue))
    if (auto u = settings::DistanceUnitsFromText(*text)) units = *u;

  const std::vector<PaperChoice> papers = PaperChoices(*model);
  if (command.json) {
    nlohmann::json out = nlohmann::json::array();
    for (const PaperChoice& p : papers)
      out.push_back({{"name", p.name},
                     {"kind", p.kind},
                     {"code", p.code},
                     {"width_mm", p.width / 10.0},
                     {"length_mm", p.length / 10.0},
                     {"aliases", p.aliases}});
    std::cout << out.dump(2) << '\n';
    return kExitOk;
  }
  std::cout << "CODE\tSIZE\tNAME\tKIND\n";
  for (const PaperChoice& p : papers)
    std::cout << p.code << '\t' << SizeText(p.width, p.length, units) << '\t' << p.name << '\t' << p.kind << '\n';
  return kExitOk;
}

void AddPaperCommands(CLI::App& app, std::function<int()>& run) {
  static PaperList list;
  CLI::App* paper = app.add_subcommand("paper", "the papers a printer offers");
  paper->require_subcommand(1);
  CLI::App* sub = paper->add_subcommand("list", "code, size, name and kind of each sheet, roll and user form");
  sub->add_option("PRINTER", list.printer, "the printer");
  sub->add_option("--printer", list.printer, "the printer (as PRINTER)")->type_name("NAME");
  sub->add_flag("--json", list.json, "as JSON (see the README)");
  sub->callback([&] { run = [&] { return Run(list); }; });
}

}  // namespace orv::tool
