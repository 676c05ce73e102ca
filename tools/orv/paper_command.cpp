// orv paper list: the papers an application is offered for a printer, as
// DeviceCapabilitiesW answers them through the printer's driver: code,
// width × length in millimetres, name (tab-separated).
#include <CLI/CLI.hpp>

#include <cstdio>
#include <iostream>
#include <vector>

#include "platform/include/host/base.h"
#include "platform/include/host/print_binding.h"
#include "platform/include/wingdi.h"
#include "platform/include/winspool.h"
#include "tools/orv/commands.h"
#include "tools/orv/paper_command.h"

// The DeviceCapabilities indices asked here, as Windows numbers them.
#ifndef DC_PAPERS
#define DC_PAPERS 2
#define DC_PAPERSIZE 3
#define DC_PAPERNAMES 16
#endif

namespace orv::tool {

int Run(const PaperList& command) {
  std::u16string name = platform::base::FromUtf8(command.printer);
  HANDLE raw = nullptr;
  if (!OpenPrinterW(name.data(), &raw, nullptr)) throw CommandError("printer " + command.printer + ": no such printer");
  ClosePrinter(raw);
  platform::spooler::BindEngine();
  // Without a devmode the driver answers from the printer's current one.
  DWORD count = DeviceCapabilitiesW(name.c_str(), nullptr, DC_PAPERS, nullptr, nullptr);
  if (count == 0 || count == static_cast<DWORD>(-1))
    throw CommandError("printer " + command.printer + ": the driver lists no papers");
  std::vector<WORD> codes(count);
  std::vector<POINT> sizes(count);
  std::vector<WCHAR> names(size_t{count} * 64);
  DeviceCapabilitiesW(name.c_str(), nullptr, DC_PAPERS, reinterpret_cast<LPWSTR>(codes.data()), nullptr);
  DeviceCapabilitiesW(name.c_str(), nullptr, DC_PAPERSIZE, reinterpret_cast<LPWSTR>(sizes.data()), nullptr);
  DeviceCapabilitiesW(name.c_str(), nullptr, DC_PAPERNAMES, names.data(), nullptr);
  for (DWORD i = 0; i < count; ++i) {
    char size[64];
    std::snprintf(size, sizeof size, "%.1f x %.1f mm", sizes[i].x / 10.0, sizes[i].y / 10.0);
    std::u16string_view paper(names.data() + size_t{i} * 64, 64);
    paper = paper.substr(0, std::min(paper.find(u'\0'), paper.size()));
    std::cout << codes[i] << '\t' << size << '\t' << platform::base::ToUtf8(paper) << '\n';
  }
  return kExitOk;
}

void AddPaperCommands(CLI::App& app, std::function<int()>& run) {
  static PaperList list;
  CLI::App* paper = app.add_subcommand("paper", "the papers a printer offers applications");
  paper->require_subcommand(1);
  CLI::App* sub = paper->add_subcommand("list", "code, size and name of each paper, user forms included");
  sub->add_option("--printer", list.printer, "the printer")->required()->type_name("NAME");
  sub->callback([&] { run = [&] { return Run(list); }; });
}

}  // namespace orv::tool
