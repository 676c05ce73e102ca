// orv printer properties: the printer's document (or device) sheet driven by
// a script of a person's steps, its pages pictured, and the result stored as
// the printer's default devmode.
#include "tools/orv/properties_command.h"

#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <vector>

#include "platform/include/host/spooler.h"
#include "platform/include/host/ui_input.h"
#include "platform/include/winspool.h"
#include "platform/include/winuser.h"
#include "tools/orv/print_commands.h"

namespace orv::tool {
namespace {

namespace ui = platform::ui;

// The pages in their sheet order, for a script that only looks.
constexpr const char* kLookAtEveryPage = "page 106\npage 104\npage 103\npage 108\ncancel\n";
// Both built-in scripts end in cancel, so a run that just looks takes no changes over.
constexpr const char* kLookAtTheDevicePage = "page 102\ncancel\n";

// Without a file the text is one of the built-in scripts, and `device` matters in that case alone.
// A file that is given replaces it whole, even when the file is empty. A script that cannot be
// read or parsed ends here, before a sheet is opened.
ui::UiScript LoadScript(const std::string& file, bool device = false) {
  std::string text = device ? kLookAtTheDevicePage : kLookAtEveryPage;
  if (!file.empty()) {
    std::ifstream in(file, std::ios::binary);
    if (!in) throw UsageError("script " + file + ": cannot be read");
    std::ostringstream all;
    all << in.rdbuf();
    text = all.str();
  }
  std::string error;
  auto script = ui::ParseUiScript(text, &error);
  if (!script) throw UsageError("script " + file + ": " + error);
  return *script;
}

ui::ScriptOptions Options(const std::string& snapshotDir, bool describe) {
  ui::ScriptOptions options;
  if (!snapshotDir.empty()) {
    std::error_code ec;
    // The error code is tested and not the return value, which is also false when the folder
    // already exists.
    std::filesystem::create_directories(snapshotDir, ec);
    if (ec) throw CommandError("snapshot folder " + snapshotDir + ": " + ec.message());
    options.snapshotDir = snapshotDir;
    options.picturePages = true;
  }
  if (describe)
    options.onPage = [](HWND sheet, int templateId) {
      // Asks the sheet for the window of its current page, so the text describes the controls of
      // the page being shown.
      HWND page = reinterpret_cast<HWND>(SendMessageW(sheet, PSM_GETCURRENTPAGEHWND, 0, 0));
      std::cout << "page " << templateId << ":\n" << ui::Describe(page);
    };
  return options;
}

// The sheet over `devmode`; true when it ended with its changes taken.
bool RunSheet(HANDLE printer, const ui::UiScript& script, const ui::ScriptOptions& options, DEVMODEW* devmode) {
  // The sheet writes into a buffer of its own, so a cancel or a failure leaves the caller's
  // devmode as it was. The size comes from the devmode's header, which must therefore be filled
  // in: a dmSize of 220 and a dmDriverExtra of 500 make 720 bytes.
  std::vector<BYTE> result(devmode->dmSize + devmode->dmDriverExtra);
  // Queued before the sheet opens, because DocumentPropertiesW returns only once the sheet is
  // closed; the outcome is read after that.
  auto outcome = ui::QueueUiScript(script, options);
  LONG answer = DocumentPropertiesW(nullptr, printer, nullptr, reinterpret_cast<DEVMODEW*>(result.data()), devmode,
                                    DM_IN_PROMPT | DM_IN_BUFFER | DM_OUT_BUFFER);
  // The script is ended and the state reset before the checks that throw, so a failed run leaves
  // no steps behind for the next sheet.
  ui::EndUiScript(*outcome);
  ui::Reset();
  if (outcome->failed) throw CommandError(outcome->error + "; nothing was stored");
  if (answer < 0) throw CommandError("the document sheet could not be shown: " + ErrorText(GetLastError()));
  for (const auto& picture : outcome->pictures) std::cerr << "orv: wrote " << picture << '\n';
  // A cancelled sheet is no error: the caller gets false and its devmode unchanged.
  if (answer != IDOK) return false;
  std::copy(result.begin(), result.end(), reinterpret_cast<BYTE*>(devmode));
  return true;
}

// The driver's whole devmode as the printer holds it now.
std::vector<BYTE> CurrentDevmode(HANDLE printer) {
  // With mode 0 the call shows nothing and returns the bytes needed for the public and the
  // driver's part together.
  LONG size = DocumentPropertiesW(nullptr, printer, nullptr, nullptr, nullptr, 0);
  if (size <= 0) throw CommandError("the printer's driver gives no devmode: " + ErrorText(GetLastError()));
  std::vector<BYTE> devmode(static_cast<size_t>(size));
  // DM_OUT_BUFFER without DM_IN_PROMPT fills the buffer without opening a sheet; a negative answer
  // means failure.
  if (DocumentPropertiesW(nullptr, printer, nullptr, reinterpret_cast<DEVMODEW*>(devmode.data()), nullptr,
                          DM_OUT_BUFFER) < 0)
    throw CommandError("the printer's devmode cannot be read: " + ErrorText(GetLastError()));
  return devmode;
}

}  // namespace

void StorePrinterDefaults(HANDLE printer, DEVMODEW* devmode, std::u16string* port) {
  DWORD needed = 0;
  // This call has no buffer and is expected to fail; it serves to set `needed`.
  GetPrinterW(printer, 2, nullptr, 0, &needed);
  // The 64-bit units align the structure, which holds pointers. 100 bytes round up to 13 units,
  // and the extra one makes 14; it also keeps the buffer from being empty when `needed` is 0.
  std::vector<uint64_t> buffer((needed + 7) / 8 + 1);
  if (!GetPrinterW(printer, 2, reinterpret_cast<BYTE*>(buffer.data()), needed, &needed))
    throw CommandError("the printer cannot be read: " + ErrorText(GetLastError()));
  auto* info = reinterpret_cast<PRINTER_INFO_2W*>(buffer.data());
  // Just the devmode and, if given, the port are exchanged; the other fields go back as they were
  // read. Their texts lie in `buffer`, and the devmode and port still belong to the caller, so
  // they must all live until SetPrinterW returns.
  info->pDevMode = devmode;
  if (port) info->pPortName = port->data();
  if (!SetPrinterW(printer, 2, reinterpret_cast<BYTE*>(buffer.data()), 0))
    throw CommandError("the settings cannot be stored: " + ErrorText(GetLastError()));
}

// The result of RunSheet is dropped on purpose: after a cancel the job goes on with the devmode it
// had.
void RunPropertiesScript(HANDLE printer, const std::string& scriptFile, DEVMODEW* devmode) {
  RunSheet(printer, LoadScript(scriptFile), ui::ScriptOptions{}, devmode);
}

int Run(const PrinterProperties& command) {
  std::u16string name = platform::base::FromUtf8(command.name);
  HANDLE printer = nullptr;
  if (!OpenPrinterW(name.data(), &printer, nullptr)) throw CommandError("printer " + command.name + ": no such printer");
  // Closes the printer on the normal returns and also when one of the steps below throws
  // CommandError.
  struct Closer {
    HANDLE h;
    ~Closer() { ClosePrinter(h); }
  } closer{printer};
  const bool describe = command.script.empty();
  if (describe)
    std::cout << "The property sheets are driven by scripts (--script FILE), one action a line: page ID, click ID,\n"
                 "select ID TEXT|#N|=V, type ID TEXT, spin ID N, slide ID N, menu ID, answer TEXT, pick PATH|none,\n"
                 "snapshot NAME, apply, ok, cancel. The controls of each page:\n";
  ui::UiScript script = LoadScript(command.script, command.device);
  ui::ScriptOptions options = Options(command.snapshot, describe);
  if (command.device) {
    // The page's Refresh asks the printer through its language monitor.
    platform::spooler::UseLanguageMonitorForPrinterData();
    // The same order as in RunSheet: queue, show, end, reset, and then the checks.
    auto outcome = ui::QueueUiScript(script, options);
    BOOL shown = PrinterPropertiesW(nullptr, printer);
    // Taken right after the sheet, since the two calls that follow may change the last error.
    const DWORD why = GetLastError();
    ui::EndUiScript(*outcome);
    ui::Reset();
    if (!shown) throw CommandError("printer " + command.name + ": the device sheet could not be shown: " + ErrorText(why));
    if (outcome->failed) throw CommandError(outcome->error);
    for (const auto& picture : outcome->pictures) std::cerr << "orv: wrote " << picture << '\n';
    return kExitOk;
  }
  std::vector<BYTE> devmode = CurrentDevmode(printer);
  auto* dm = reinterpret_cast<DEVMODEW*>(devmode.data());
  // Storing takes both a sheet ended with its changes taken and a script from the person; a run
  // that describes the pages writes nothing back.
  if (RunSheet(printer, script, options, dm) && !describe) {
    StorePrinterDefaults(printer, dm);
    std::cout << "stored as the default settings of " << command.name << '\n';
  }
  return kExitOk;
}

void AddPropertiesCommands(CLI::App& app, std::function<int()>& run) {
  // Static because the parser and the stored callback refer to it after this function has
  // returned.
  static PrinterProperties properties;
  // The "printer" command must be registered before this runs, as get_subcommand throws when the
  // name is unknown.
  CLI::App* printer = app.get_subcommand("printer");
  CLI::App* sub = printer->add_subcommand("properties", "the printer's property sheet, driven by a script");
  sub->add_option("NAME", properties.name)->required();
  sub->add_flag("--device", properties.device, "the device sheet instead of the document sheet");
  sub->add_option("--script", properties.script, "the steps to take; without it the pages are described")
      ->type_name("FILE");
  sub->add_option("--snapshot", properties.snapshot, "write a picture of every page shown here")->type_name("DIR");
  // Parsing just records the work in `run`; the caller starts it later. `run` is held by reference
  // and must outlive the parsing.
  sub->callback([&] { run = [&] { return Run(properties); }; });
}

}  // namespace orv::tool
