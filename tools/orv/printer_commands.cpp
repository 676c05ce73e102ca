// orv printer list, show, set, status and refresh, orv driver list and orv
// media list. A printer's defaults are its stored devmode, changed through
// the settings library (Merge, then SetPrinterW as the property sheets
// store it); what the printer reported comes from printer_status.
#include "tools/orv/printer_commands.h"

#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <sstream>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/include/host/base.h"
#include "platform/include/host/registry.h"
#include "platform/include/host/spooler.h"
#include "platform/include/winspool.h"
#include "settings/devmode.h"
#include "settings/model_info.h"
#include "settings/printer_data.h"
#include "settings/refresh_code.h"
#include "tools/orv/accounting_answer.h"
#include "tools/orv/name_match.h"
#include "tools/orv/print_cli.h"
#include "tools/orv/print_commands.h"
#include "tools/orv/printer_status.h"
#include "tools/orv/properties_command.h"

namespace orv::tool {

namespace {

using platform::base::FromUtf8;
using platform::base::ToUtf8;

// Reads one text value from the printer's registry key. A missing key and a missing value both
// give an empty string, so callers print a blank and cannot tell the two apart.
std::u16string PrinterValue(const std::string& name, const char16_t* value) {
  platform::registry::Key key;
  if (key.Open(HKEY_LOCAL_MACHINE, platform::spooler::PrinterKeyPath(FromUtf8(name))) != ERROR_SUCCESS) return {};
  return platform::registry::ReadString(key.get(), value).value_or(u"");
}

std::vector<std::string> PrinterNameList() {
  std::vector<std::string> names;
  for (const std::u16string& n : platform::spooler::PrinterNames()) names.push_back(ToUtf8(n));
  return names;
}

// Opens the printer by name and hands the handle to a UniquePrinter, which the caller must keep
// for as long as it uses the handle. OpenPrinterW takes a pointer to non-const text, hence the
// local copy of the name. On failure the known printer names go to DidYouMean for the message.
platform::spooler::UniquePrinter OpenNamed(const std::string& name) {
  std::u16string wide = FromUtf8(name);
  HANDLE handle = nullptr;
  if (!OpenPrinterW(wide.data(), &handle, nullptr))
    throw CommandError("printer " + name + ": no such printer" + DidYouMean(name, PrinterNameList()));
  return platform::spooler::UniquePrinter(handle);
}

// Asks EnumPortsW twice: the first call has no buffer and is there to learn the size in needed,
// the second fills a buffer of that size. The result of the first call is ignored because it is
// expected to fail when there are ports.
std::vector<std::string> PortNames() {
  DWORD needed = 0, count = 0;
  EnumPortsW(nullptr, 1, nullptr, 0, &needed, &count);
  std::vector<BYTE> buffer(needed);
  if (!EnumPortsW(nullptr, 1, buffer.data(), needed, &needed, &count))
    throw CommandError("cannot list the ports: " + ErrorText(GetLastError()));
  std::vector<std::string> names;
  const auto* info = reinterpret_cast<const PORT_INFO_1W*>(buffer.data());
  // The pName pointers lead into buffer, so the names are copied out as UTF-8 before it is freed
  // on return.
  for (DWORD i = 0; i < count; ++i) names.push_back(ToUtf8(platform::base::View(info[i].pName)));
  return names;
}

void PrintJson(const nlohmann::json& value) { std::cout << value.dump(2) << '\n'; }

// Takes thousandths of an inch; units 1 selects millimetres and any other value inches. A raw 500
// prints as "12.7 mm" or "0.50 in".
std::string MeasureText(LONG raw, long units) {
  char text[32];
  if (units == 1)
    std::snprintf(text, sizeof text, "%.1f mm", raw * 25.4 / 1000);
  else
    std::snprintf(text, sizeof text, "%.2f in", raw / 1000.0);
  return text;
}

// The model in a few words: "monochrome, 3 roll sources and a manual feed,
// rolls 11-36 in (279-914 mm)".
struct ModelSummary {
  bool colour;
  int rollSources;
  bool manualFeed;
  long narrowest, widest;  // tenths of a millimetre
};
ModelSummary Summarise(const settings::ModelInfo& model) {
  ModelSummary s{model.IsColour(), model.RollSources(), model.HasManualFeed(), 0, 0};
  // The roll list ends at an item whose textId is 0. A model without a list, or with an empty one,
  // keeps 0 for both widths.
  for (const settings::OptionItem* item = model.Lists().rolls; item && item->textId != 0; ++item) {
    const long width = RollWidthTenths(static_cast<int>(item->value));
    // Zero stands for "no width seen yet"; without that test nothing could be less than the
    // starting value and narrowest would stay 0.
    if (s.narrowest == 0 || width < s.narrowest) s.narrowest = width;
    if (width > s.widest) s.widest = width;
  }
  return s;
}
// 254 tenths of a millimetre make an inch, so widths of 2794 and 9144 print as "rolls 11-36 in
// (279-914 mm)".
std::string SummaryText(const ModelSummary& s) {
  char widths[64];
  std::snprintf(widths, sizeof widths, "rolls %.0f-%.0f in (%.0f-%.0f mm)", s.narrowest / 254.0, s.widest / 254.0,
                s.narrowest / 10.0, s.widest / 10.0);
  return std::string(s.colour ? "colour" : "monochrome") + ", " + std::to_string(s.rollSources) + " roll sources" +
         (s.manualFeed ? " and a manual feed" : "") + ", " + widths;
}

// The devmode's paper by name.
struct PaperName {
  // The kind is "roll", "custom", "form" or "sheet"; it goes into the JSON of orv printer show as
  // it is.
  std::string name, kind;
  long width, length;
};
// Finds a name for the devmode's paper code, trying the custom code first, then the model's user
// forms, then the paper table. Both sizes come back in tenths of a millimetre on each path, as the
// callers divide by 10 to get millimetres.
PaperName NameOfPaper(const settings::ModelInfo& model, const DEVMODEW* dm) {
  const settings::DMEXTRA* x = settings::Extra(dm);
  const int code = dm->dmPaperSize;
  if (code == settings::kCustomPaper) {
    // For the custom code, dmxMapOutput tells a roll from a free size: its distance from
    // kRollOutputSizeBase is the roll width code. Outside 0 to kRollWidthCodes - 1 the paper is a
    // free size, and the devmode's standard size fields are used instead.
    const int roll = x->dmxMapOutput - settings::kRollOutputSizeBase;
    const long width = settings::Measure::FromRaw(x->dmxPaperWidth).ToInt();
    const long length = settings::Measure::FromRaw(x->dmxPaperLength).ToInt();
    if (roll >= 0 && roll < settings::kRollWidthCodes) return {ToUtf8(settings::RollSizeText(roll)), "roll", width, length};
    return {"custom", "custom", dm->dmPaperWidth, dm->dmPaperLength};
  }
  if (const settings::UserForm* form = model.UserFormOfCode(code))
    return {ToUtf8(settings::UserFormNameView(*form)), "form", form->width, form->length};
  if (const settings::PaperSize* p = settings::FindPaperSize(code); p && p->pjlKeyword)
    return {p->pjlKeyword, "sheet", p->width, p->length};
  // A code that neither the forms nor the table can name is still shown, by its number and with
  // the size in the devmode.
  return {"code " + std::to_string(code), "sheet", dm->dmPaperWidth, dm->dmPaperLength};
}

// Sources 257 to 262 are rolls 1 to 6, so 258 reads "roll 2". Any value not listed here reads
// "auto".
std::string SourceText(int source) {
  if (source == 4) return "manual feed";
  if (source >= 257 && source <= 262) return "roll " + std::to_string(source - 256);
  return "auto";
}

const char* QualityText(LONG quality) { return quality == 0 ? "fast" : quality == 2 ? "best" : "normal"; }

// Maps the fold option to text: 0 is the bypass, 1 to 7 index the fixed folds, 8 is the default,
// and 9 means a program of the finisher whose type is in dmxFinisherType[0]. Other values read
// "bypass".
std::string FoldText(const settings::ModelInfo& model, const settings::DMEXTRA* x) {
  const LONG options = x->dmxFinisherOptions;
  if (options == 0) return "bypass";
  if (options == 8) return "default";
  if (options == 9) {
    const LONG type = x->dmxFinisherType[0];
    // Finisher types from 5 upwards index model.finishers, so type 6 is entry 1. The lower bound
    // is tested first because a negative difference cast to size_t would become a huge number.
    // LoadDefaults must have added the printer's finisher to the model before this lookup can find
    // it.
    if (type >= 5 && static_cast<size_t>(type - 5) < model.finishers.size()) {
      const settings::Finisher& f = model.finishers[type - 5];
      if (x->dmxFinishingProgIndex < f.ProgramCount())
        return ToUtf8(platform::base::FieldView(f.Program(x->dmxFinishingProgIndex).name, 64));
    }
    // With no program name to be found, the zero-based index is shown counting from 1: index 2
    // reads "program 3".
    return "program " + std::to_string(x->dmxFinishingProgIndex + 1);
  }
  // The empty first entry lets options 1 to 7 index the table directly; option 0 has returned
  // above.
  static const char* kFolds[] = {"", "FOLD_190", "FOLD_210", "FOLD_190_MARGIN", "FOLD_ANSI_A", "FOLD_ARCH_A",
                                 "FOLD_7HALFX11", "FOLD_7HALFX11_MARGIN"};
  return options >= 1 && options <= 7 ? kFolds[options] : "bypass";
}

// Text as long as the column or longer still gets one space, so neighbouring columns never run
// together. The width counts bytes, not characters.
std::string Pad(const std::string& text, size_t width) {
  return text.size() >= width ? text + " " : text + std::string(width - text.size(), ' ');
}

void PrintRolls(const std::vector<RollStatus>& rolls, long units) {
  // Roll widths are tenths of a millimetre while MeasureText wants thousandths of an inch, hence
  // 1000 / 254: 9144 becomes 36000 and prints as "36.00 in". A width of 0 leaves the column blank
  // and an empty size shows "?".
  for (const RollStatus& r : rolls)
    std::cout << "  " << Pad("roll " + std::to_string(r.number), 8) << Pad(r.size.empty() ? "?" : r.size, 12)
              << Pad(r.width ? MeasureText(static_cast<LONG>(r.width * 1000 / 254), units) : "", 11)
              << Pad(r.media, 22) << r.state << '\n';
}

// Writes to std::cout, which orv printer show redirects to indent this text. That caller drops the
// first line, so the printer's name must stay alone on it.
void PrintStatusText(const PrinterStatus& s) {
  std::cout << "Printer:        " << s.printer << '\n';
  // Three cases are told apart: no answer and no time of one, a time whose configuration has since
  // been cleared, and an answer that is still stored. An answer without a time shows "unknown".
  if (!s.answered && !s.lastAnswerMs) {
    std::cout << "Last answer:    none (orv printer status --refresh " << s.printer << " asks the printer)\n";
  } else {
    std::cout << "Last answer:    " << (s.lastAnswerMs ? LocalTimeText(*s.lastAnswerMs) : std::string("unknown"))
              << (s.answered ? "" : " (the stored configuration was cleared since)") << '\n';
  }
  std::cout << "Firmware:       " << (s.firmware.empty() ? "not reported" : s.firmware) << '\n'
            << "Accounting:     " << s.accounting << '\n';
  std::cout << "Rolls:" << (s.rolls.empty() ? "          none reported" : "") << '\n';
  PrintRolls(s.rolls, s.distanceUnits);
  if (s.manualFeed)
    std::cout << "Manual feed:    " << s.manualFeed->size << ", " << s.manualFeed->media << ", " << s.manualFeed->state
              << '\n';
  std::cout << "Finisher:       " << s.finisherType;
  if (s.finisher) std::cout << ": " << s.finisher->model << " " << s.finisher->version;
  std::cout << '\n';
  if (s.finisher)
    for (const FinisherProgramStatus& p : s.finisher->programs)
      std::cout << "  program " << p.name << " (" << p.width << " x " << p.length << " mm, margin " << p.margin
                << " mm)\n";
  // Prints one label with its names on a single line, separated by commas, or "none" when the list
  // is empty.
  auto list = [](const char* label, const std::vector<std::string>& names) {
    std::cout << label;
    if (names.empty()) std::cout << "none";
    for (size_t i = 0; i < names.size(); ++i) std::cout << (i ? ", " : "") << names[i];
    std::cout << '\n';
  };
  list("Fonts:          ", s.fonts);
  list("Raster stamps:  ", s.rasterStamps);
}

// The printer's defaults: its stored devmode through the settings library.
struct Defaults {
  std::unique_ptr<settings::ModelInfo> model;
  settings::DevmodeWrapper devmode;
};
// Fills the model and the devmode together, in this order: model, stored devmode, then the device
// fields from the printer data. The finisher step comes last because it needs both the model and
// the type that the printer data may have set.
void LoadDefaults(HANDLE printer, const std::string& name, Defaults& d) {
  d.model = settings::ModelInfo::ForPrinter(printer);
  std::u16string wide = FromUtf8(name);
  d.devmode.LoadPrinterDevmode(printer, wide.c_str());
  // The device fields come from the stored printer data, as the driver
  // reads them (this process asks no printer unless it refreshed); a
  // finisher the printer reported becomes a list entry.
  d.devmode.ReadPrinterData(printer);
  settings::DMEXTRA* x = d.devmode.Extra();
  // A reference into the devmode, so the assignments below change the devmode itself.
  LONG& type = x->dmxFinisherType[0];
  // Types 1 to 3 and type 4 are replaced by what the model returns for its added entry, since
  // FoldText looks up types from 5 upwards in the model's list. Any other type is left as it is.
  if (type >= 1 && type <= 3) type = d.model->AddBuiltInFolder(type);
  else if (type == 4) type = d.model->AddReportedFinisher(printer);
}

}  // namespace

// ---- orv printer list / show / refresh ------------------------------------

int Run(const PrinterList& command) {
  const std::vector<std::string> names = PrinterNameList();
  // Handled before the test for no printers, so a script gets an empty array and not the hint
  // meant for people.
  if (command.json) {
    nlohmann::json out = nlohmann::json::array();
    for (const std::string& n : names)
      out.push_back({{"name", n},
                     {"driver", ToUtf8(PrinterValue(n, u"Printer Driver"))},
                     {"port", ToUtf8(PrinterValue(n, u"Port"))}});
    PrintJson(out);
    return kExitOk;
  }
  if (names.empty()) {
    std::cout << "no printers (orv printer add NAME --driver MODEL --port PORT adds one)\n";
    return kExitOk;
  }
  std::printf("%-20s %-36s %s\n", "PRINTER", "DRIVER", "PORT");
  for (const std::string& n : names)
    std::printf("%-20s %-36s %s\n", n.c_str(), ToUtf8(PrinterValue(n, u"Printer Driver")).c_str(),
                ToUtf8(PrinterValue(n, u"Port")).c_str());
  return kExitOk;
}

// Collects each value once and then writes it either as JSON or as text, so that both forms agree.
// It reads stored data and does not call RefreshPrinter; the last section shows what an earlier
// answer left behind.
int Run(const PrinterShow& command) {
  const platform::spooler::UniquePrinter printer = OpenNamed(command.name);
  Defaults d;
  LoadDefaults(printer.get(), command.name, d);
  const DEVMODEW* dm = d.devmode.Devmode();
  const settings::DMEXTRA* x = d.devmode.Extra();
  const std::string driver = ToUtf8(PrinterValue(command.name, u"Printer Driver"));
  const std::string port = ToUtf8(PrinterValue(command.name, u"Port"));
  const ModelSummary summary = Summarise(*d.model);
  const PaperName paper = NameOfPaper(*d.model, dm);
  // The devmode's unit setting affects the text output alone. In the JSON, sizes are in
  // millimetres and margins in inches whatever it says, as the key names tell.
  const long units = x->dmxDistanceUnits;
  // May be empty: the JSON then holds null for the status, and the text ends after its last
  // heading.
  const std::optional<PrinterStatus> status = ReadPrinterStatus(FromUtf8(command.name));
  const std::string media = ToUtf8(settings::MediaByCode(x->dmxMediaType).text);
  // The order is top, bottom, left, right, and both outputs below pick the margins by index.
  const LONG margins[4] = {x->dmxTopMargin, x->dmxBottomMargin, x->dmxLeftMargin, x->dmxRightMargin};
  const std::string orientation = dm->dmOrientation == DMORIENT_LANDSCAPE ? "landscape" : "portrait";
  const std::string fold = FoldText(*d.model, x);

  if (command.json) {
    nlohmann::json out{
        {"name", command.name},
        {"driver", driver},
        {"port", port},
        {"model",
         {{"colour", summary.colour},
          {"roll_sources", summary.rollSources},
          {"manual_feed", summary.manualFeed},
          {"narrowest_roll_mm", summary.narrowest / 10.0},
          {"widest_roll_mm", summary.widest / 10.0}}},
        {"defaults",
         {{"paper", {{"name", paper.name}, {"kind", paper.kind}, {"code", dm->dmPaperSize},
                     {"width_mm", paper.width / 10.0}, {"length_mm", paper.length / 10.0}}},
          {"source", SourceText(dm->dmDefaultSource)},
          {"media", media},
          {"orientation", orientation},
          {"copies", dm->dmCopies},
          {"quality", QualityText(x->dmxQualityMode)},
          {"margins_in",
           {{"top", margins[0] / 1000.0}, {"bottom", margins[1] / 1000.0}, {"left", margins[2] / 1000.0},
            {"right", margins[3] / 1000.0}}},
          {"fold", fold},
          {"accounting", x->dmxAccountingEnable ? "on" : "off"}}},
        {"status", status ? StatusJson(*status) : nlohmann::json()}};
    // The devmode's own fields, for those who compare them with the driver's.
    nlohmann::json& fields = out["devmode"];
    // These are the raw numbers, unlike the readable values under "defaults": the paper size is a
    // code here, and the width and length are not converted to millimetres.
    fields = {{"dmOrientation", dm->dmOrientation},     {"dmPaperSize", dm->dmPaperSize},
              {"dmPaperLength", dm->dmPaperLength},     {"dmPaperWidth", dm->dmPaperWidth},
              {"dmScale", dm->dmScale},                 {"dmCopies", dm->dmCopies},
              {"dmDefaultSource", dm->dmDefaultSource}, {"dmPrintQuality", dm->dmPrintQuality},
              {"dmColor", dm->dmColor},                 {"dmCollate", dm->dmCollate},
              {"dmFormName", ToUtf8(platform::base::FieldView(dm->dmFormName, CCHFORMNAME))}};
    // Listing the fields as LONG pairs gives them one type, so a single loop can add them to the
    // object that already holds the standard fields.
    for (auto [name, value] : std::initializer_list<std::pair<const char*, LONG>>{
             {"dmxMediaType", x->dmxMediaType},       {"dmxScalingMode", x->dmxScalingMode},
             {"dmxScalingSize", x->dmxScalingSize},   {"dmxScalingFixed", x->dmxScalingFixed},
             {"dmxQualityMode", x->dmxQualityMode},   {"dmxRenderMode", x->dmxRenderMode},
             {"dmxBiDi", x->dmxBiDi},                 {"dmxFirmwareRevision", x->dmxFirmwareRevision},
             {"dmxFinisherOptions", x->dmxFinisherOptions}, {"dmxMapOutput", x->dmxMapOutput},
             {"dmxNumRolls", x->dmxNumRolls},         {"dmxAccountingEnable", x->dmxAccountingEnable},
             {"dmxAccountingMode", x->dmxAccountingMode}})
      fields[name] = value;
    PrintJson(out);
    return kExitOk;
  }
  std::cout << "Printer:        " << command.name << '\n'
            << "Model:          " << driver << " (" << SummaryText(summary) << ")\n"
            << "Port:           " << port << '\n'
            << "Defaults:\n"
            << "  Paper:        " << paper.name << " (" << SizeText(paper.width, paper.length, units) << ")\n"
            << "  Source:       " << SourceText(dm->dmDefaultSource) << '\n'
            << "  Media:        " << media << '\n'
            << "  Orientation:  " << orientation << '\n'
            << "  Copies:       " << dm->dmCopies << '\n'
            << "  Quality:      " << QualityText(x->dmxQualityMode) << '\n'
            << "  Margins:      " << MeasureText(margins[0], units) << " top, " << MeasureText(margins[1], units)
            << " bottom, " << MeasureText(margins[2], units) << " left, " << MeasureText(margins[3], units)
            << " right\n"
            << "  Fold:         " << fold << '\n'
            << "  Accounting:   " << (x->dmxAccountingEnable ? "on" : "off")
            << (status && status->accounting == "required" ? " (the printer requires account data for every job)" : "")
            << '\n'
            << "Reported by the printer:\n";
  if (status) {
    // PrintStatusText writes to std::cout, so its output is caught in a string by swapping the
    // stream's buffer, then printed again with two spaces before each line.
    std::ostringstream indented;
    std::streambuf* old = std::cout.rdbuf(indented.rdbuf());
    PrintStatusText(*status);
    // The old buffer must be back before the loop below prints, or the lines would go into the
    // string again, and before indented is destroyed, or std::cout would keep a dangling pointer.
    std::cout.rdbuf(old);
    std::istringstream lines(indented.str());
    std::string line;
    std::getline(lines, line);  // the printer's name, said above
    while (std::getline(lines, line)) std::cout << "  " << line << '\n';
  }
  return kExitOk;
}

// Asks the printer for its configuration and stores the answer. Stored data is cleared after a
// successful answer and not before, so a printer that is switched off keeps what was learnt
// earlier. Throws CommandError when the query fails; callers then print no status.
void RefreshPrinter(const std::string& name) {
  // Done before the printer is opened, so that the query further down goes to the language
  // monitor.
  platform::spooler::UseLanguageMonitorForPrinterData();
  const platform::spooler::UniquePrinter printer = OpenNamed(name);
  std::u16string wide = FromUtf8(name);
  settings::DevmodeWrapper wrapper;
  wrapper.LoadPrinterDevmode(printer.get(), wide.c_str());
  // The refresh request in its cleared form makes the language monitor ask
  // the printer rather than answer from its last answer. What the printer
  // told before stays stored until its new answer has been read.
  std::u16string request = settings::kRefreshRequestValue;
  settings::WriteBinary(printer.get(), request, {});
  // The note goes to stderr, and just when that is a terminal, so JSON on stdout stays parseable
  // and logs of scripts are spared the line.
  if (isatty(STDERR_FILENO) == 1) std::cerr << "orv: asking " << name << " for its configuration…\n";
  DWORD code = 0, type = 0, needed = 0;
  // Cleared so that an error left by an earlier call cannot be mistaken for the reason of this
  // query's failure.
  SetLastError(ERROR_SUCCESS);
  DWORD rc = GetPrinterDataW(printer.get(), request.data(), &type, reinterpret_cast<LPBYTE>(&code), sizeof code,
                             &needed);
  // Taken at once, because the registry writes in the failure branch could replace the last error
  // before it is reported.
  const DWORD why = GetLastError();
  // All three must hold: the call succeeded, the value is a DWORD, and it is the success code. A
  // call that returns success with another code counts as no answer.
  if (rc != ERROR_SUCCESS || type != REG_DWORD || code != kRefreshSuccessCode) {
    // After a failure the request value becomes 0 and the bidirectional setting goes off. The
    // other stored values stay, since ClearQueriedData has not run yet.
    settings::WriteDword(printer.get(), request, 0);
    settings::WriteText(printer.get(), settings::kBiDiValue, settings::OnOffText(false));
    // Winsock errors lie in this range, for example 10060 for a connection that timed out and
    // 11001 for an unknown host. They mean the port failed, which PortFailureText explains, rather
    // than the printer staying silent.
    const bool unreachable = why >= 10000 && why < 12000;
    const std::string port = ToUtf8(PrinterValue(name, u"Port"));
    // ERROR_TIMEOUT: the printer kept sending and never ended its answer.
    throw CommandError("printer " + name + ": " +
                       (unreachable           ? PortFailureText(name, why)
                        : why == ERROR_TIMEOUT ? "did not finish its answer to the configuration query on port " + port +
                                                     " in time"
                                               : "did not answer the configuration query on port " + port) +
                       "; the configuration learnt before is kept");
  }
  // Answered: what the printer no longer reports goes, the rest is read
  // again from the monitor's answer and stored.
  wrapper.ClearQueriedData(printer.get());
  // The clear above has to come before the read below, otherwise it would delete the values just
  // fetched.
  settings::WriteDword(printer.get(), request, kRefreshAnsweredMark);
  settings::WriteText(printer.get(), settings::kBiDiValue, settings::OnOffText(true));
  wrapper.ReadPrinterData(printer.get());
  // Written again after the read, so the request value ends as the answered mark whatever
  // ReadPrinterData did with it.
  settings::WriteDword(printer.get(), request, kRefreshAnsweredMark);
}

int Run(const PrinterRefresh& command) {
  RefreshPrinter(command.name);
  // The refresh flag is false because the printer has just been asked; true would query it a
  // second time.
  return Run(PrinterStatusCommand{command.name, false, command.json});
}

// ---- orv printer status ------------------------------------------------------

int Run(const PrinterStatusCommand& command) {
  // The handle is dropped at once. The call is there for its error: an unknown name fails here
  // with a suggestion, before a refresh starts.
  OpenNamed(command.name);
  if (command.refresh) RefreshPrinter(command.name);
  const std::optional<PrinterStatus> status = ReadPrinterStatus(FromUtf8(command.name));
  if (!status) throw CommandError("printer " + command.name + ": no such printer");
  if (command.json)
    PrintJson(StatusJson(*status));
  else
    PrintStatusText(*status);
  return kExitOk;
}

// ---- orv printer set ---------------------------------------------------------

int Run(const PrinterSet& command) {
  // Checked before the printer is opened, so a command with nothing to set is a usage error even
  // when the name is unknown too.
  if (!command.port && !command.options.Any())
    throw UsageError("nothing to set: give --port, --paper, --media, --roll, --quality, --copies, --fold, --margins "
                     "or --accounting");
  const platform::spooler::UniquePrinter printer = OpenNamed(command.name);
  const std::string driver = ToUtf8(PrinterValue(command.name, u"Printer Driver"));
  // Stays empty when --port is not given; the store below then gets a null pointer in place of a
  // port name.
  std::optional<std::u16string> port;
  if (command.port) {
    const std::vector<std::string> ports = PortNames();
    // The match ignores case but takes the spelling from the port list, so the printer is stored
    // with the port's own name and not with what was typed.
    for (const std::string& p : ports)
      if (platform::base::EqualsIgnoreCase(FromUtf8(p), FromUtf8(*command.port))) port = FromUtf8(p);
    if (!port) throw CommandError("port " + *command.port + ": no such port" + DidYouMean(*command.port, ports));
  }
  Defaults d;
  // The options are laid over the present defaults, so a setting the command does not mention
  // keeps its value.
  LoadDefaults(printer.get(), command.name, d);
  // Works on the devmode held in d. An option that is refused here throws before
  // StorePrinterDefaults is reached.
  ApplyPrinterOptions(command.options, *d.model, printer.get(), driver, d.devmode.Devmode());

  // Through Merge, as any devmode that reaches the driver: what comes out is
  // validated and repaired, then stored as the printer's devmode the way
  // the property sheets store it (level-2 information, by pointer).
  settings::DevmodeWrapper merged;
  std::u16string wide = FromUtf8(command.name);
  // Merge needs a base, which is the printer's stored devmode loaded afresh; the edited one from d
  // is then merged over it.
  merged.LoadPrinterDevmode(printer.get(), wide.c_str());
  if (merged.Merge(d.devmode.Devmode()) != settings::kMerged) throw CommandError("out of memory");
  // The store's message does not carry the printer's name, so it is added here. Throwing also
  // skips the accounting write below, so a failed store leaves that value untouched.
  try {
    StorePrinterDefaults(printer.get(), merged.Devmode(), port ? &*port : nullptr);
  } catch (const CommandError& e) {
    throw CommandError("printer " + command.name + ": " + e.what());
  }
  // Accounting is a device setting: the driver reads it from the printer data.
  if (command.options.accounting)
    settings::WriteText(printer.get(), settings::kAccountingEnableValue,
                        settings::OnOffText(merged.Extra()->dmxAccountingEnable != 0));
  return kExitOk;
}

// ---- orv driver list, orv media list -----------------------------------------

int Run(const DriverList& command) {
  nlohmann::json out = nlohmann::json::array();
  // Rows are gathered first so that the JSON and the table show the same models with the same
  // figures.
  std::vector<std::pair<std::string, ModelSummary>> rows;
  for (std::u16string_view model : settings::ModelDriverNames()) {
    // The settings library knows more models than may be installed; those for which the spooler
    // finds no driver are left out.
    if (!platform::spooler::FindPrinterDriver(model)) continue;
    // Built from the model's name, so the list works without a printer.
    settings::ModelInfo info(model);
    rows.emplace_back(ToUtf8(model), Summarise(info));
  }
  // As in the printer list, JSON comes before the empty case, so no drivers gives an empty array.
  if (command.json) {
    for (const auto& [name, s] : rows)
      out.push_back({{"name", name},
                     {"colour", s.colour},
                     {"roll_sources", s.rollSources},
                     {"manual_feed", s.manualFeed},
                     {"narrowest_roll_mm", s.narrowest / 10.0},
                     {"widest_roll_mm", s.widest / 10.0}});
    PrintJson(out);
    return kExitOk;
  }
  if (rows.empty()) {
    std::cout << "no drivers installed (orv install installs them)\n";
    return kExitOk;
  }
  std::printf("%-40s %-10s %-5s %-6s %s\n", "DRIVER", "COLOUR", "ROLLS", "MANUAL", "ROLL WIDTHS");
  for (const auto& [name, s] : rows) {
    char widths[48];
    std::snprintf(widths, sizeof widths, "%.0f-%.0f in (%.0f-%.0f mm)", s.narrowest / 254.0, s.widest / 254.0,
                  s.narrowest / 10.0, s.widest / 10.0);
    std::printf("%-40s %-10s %-5d %-6s %s\n", name.c_str(), s.colour ? "colour" : "monochrome", s.rollSources,
                s.manualFeed ? "yes" : "no", widths);
  }
  return kExitOk;
}

// The choices depend on the model behind the printer, so a printer must be named and must exist;
// an unknown one fails in OpenNamed.
int Run(const MediaList& command) {
  const platform::spooler::UniquePrinter printer = OpenNamed(command.printer);
  const std::unique_ptr<settings::ModelInfo> model = settings::ModelInfo::ForPrinter(printer.get());
  const std::vector<MediaChoice> media = MediaChoices(*model);
  if (command.json) {
    nlohmann::json out = nlohmann::json::array();
    for (const MediaChoice& m : media) out.push_back({{"name", m.name}, {"code", m.code}, {"keyword", m.keyword}});
    PrintJson(out);
    return kExitOk;
  }
  std::printf("%-24s %-5s %s\n", "MEDIA", "CODE", "PJL KEYWORD");
  for (const MediaChoice& m : media) std::printf("%-24s %-5d %s\n", m.name.c_str(), m.code, m.keyword.c_str());
  return kExitOk;
}

// Adds the subcommands to the parser and binds their options to the records. Nothing runs here:
// parsing a command sets run, and the caller invokes it afterwards. Since run is captured by
// reference, it has to outlive the parsing.
void AddPrinterCommands(CLI::App& app, std::function<int()>& run) {
  // The "printer" subcommand must have been added to app already; CLI11 throws when it cannot find
  // the name.
  CLI::App* printer = app.get_subcommand("printer");

  // Static, like the other records here, because the parser writes into it and the command reads
  // it after this function has returned. A plain local would leave both with dangling references.
  static PrinterSet set;
  CLI::App* setCommand = AddSpoolerCommand(
      *printer, "set",
      "change the printer's port or default settings (paper, media, roll, quality, copies, fold, margins, "
      "accounting)",
      set, run);
  setCommand->add_option("NAME", set.name)->required();
  setCommand->add_option("--port", set.port, "a port of orv port list")->type_name("PORT");
  AddPrinterOptions(*setCommand, set.options);

  static PrinterStatusCommand status;
  CLI::App* statusCommand = AddSpoolerCommand(
      *printer, "status", "what the printer reported: rolls, firmware, accounting, finisher, fonts, raster stamps",
      status, run);
  statusCommand->add_option("NAME", status.name)->required();
  statusCommand->add_flag("--refresh", status.refresh, "ask the printer first (as orv printer refresh)");
  statusCommand->add_flag("--json", status.json, "as JSON (see the README)");

  static DriverList drivers;
  CLI::App* driver = app.add_subcommand("driver", "the installed printer models");
  // Makes "orv driver" without a subcommand a parse error, so run cannot be left unset by it.
  driver->require_subcommand(1);
  CLI::App* driverList = driver->add_subcommand("list", "the models, colour or monochrome, roll sources and widths");
  driverList->add_flag("--json", drivers.json, "as JSON (see the README)");
  // The callback stores the call and does not make it, so the command starts once the whole
  // command line has been accepted.
  driverList->callback([&] { run = [&] { return Run(drivers); }; });

  static MediaList media;
  CLI::App* mediaCommand = app.add_subcommand("media", "the media a printer takes");
  mediaCommand->require_subcommand(1);
  CLI::App* mediaList = mediaCommand->add_subcommand("list", "the media names for --media");
  mediaList->add_option("PRINTER", media.printer, "the printer")->required();
  mediaList->add_flag("--json", media.json, "as JSON (see the README)");
  mediaList->callback([&] { run = [&] { return Run(media); }; });
}

}  // namespace orv::tool
