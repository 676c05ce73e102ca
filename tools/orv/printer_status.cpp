/*
 * Decodes what is stored in the registry for a printer into one PrinterStatus and turns that into
 * JSON. ReadPrinterStatus takes the driver and port names from the printer's own key, builds the
 * model from the driver name, and decodes the rest through one data reader on the opened printer.
 * LastAnswerTime takes another path, from the driver to its language monitor and that monitor's
 * key for the port. Values that are absent or have an unexpected shape leave a default, an empty
 * text or nullopt, which StatusJson writes as null where a reader must tell it apart.
 */
#include "tools/orv/printer_status.h"

#include <cstring>
#include <ctime>

#include "platform/include/host/base.h"
#include "platform/include/host/registry.h"
#include "platform/include/host/spooler.h"
#include "platform/include/winspool.h"
#include "settings/devmode.h"
#include "settings/finisher.h"
#include "settings/model_info.h"
#include "settings/printer_data.h"
#include "settings/printer_info.h"
#include "settings/refresh_code.h"
#include "tools/orv/printer_options.h"

namespace orv::tool {

namespace {

using platform::base::FromUtf8;
using platform::base::ToUtf8;

// A key that cannot be opened and a missing value both give empty text, so callers test for empty
// and get no error code.
std::u16string PrinterValue(std::u16string_view printer, const char16_t* value) {
  platform::registry::Key key;
  if (key.Open(HKEY_LOCAL_MACHINE, platform::spooler::PrinterKeyPath(printer)) != ERROR_SUCCESS) return {};
  return platform::registry::ReadString(key.get(), value).value_or(u"");
}

// Names kept as consecutive NUL-terminated UTF-16 texts ("ORV Fonts").
std::vector<std::string> NameList(const std::vector<BYTE>& bytes) {
  std::vector<std::string> names;
  std::u16string current;
  // Works in whole two-byte units, so an odd last byte is left out: 5 bytes give two units. The
  // copy by memcpy avoids reading a char16_t through a byte pointer.
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    char16_t c;
    std::memcpy(&c, bytes.data() + i, 2);
    if (c != 0) {
      current.push_back(c);
      continue;
    }
    // An empty name ends the list: the units A, NUL, B, NUL, NUL, C give "A" and "B", and what
    // follows the double NUL is ignored.
    if (current.empty()) break;
    names.push_back(ToUtf8(current));
    current.clear();
  }
  // A last name that runs to the end of the data without its NUL is still kept.
  if (!current.empty()) names.push_back(ToUtf8(current));
  return names;
}

// Folds A to Z alone; the bytes of multi-byte UTF-8 characters lie outside that range and pass
// unchanged.
std::string Lower(std::u16string text) {
  std::string out = ToUtf8(text);
  for (char& c : out) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return out;
}

// One roll (or the manual feed) from its three values; nullopt when the
// printer reported nothing of it.
std::optional<RollStatus> ReadRoll(settings::PrinterDataReader& r, int number, std::u16string sizeName,
                                   std::u16string typeName, std::u16string statName) {
  auto size = r.Text(sizeName), type = r.Text(typeName), stat = r.Text(statName);
  if (!size && !type && !stat) return std::nullopt;
  RollStatus roll;
  roll.number = number;
  // A state that is missing or not recognised becomes 0, and the roll then counts as not loaded.
  const LONG state = stat ? settings::RollStatFromText(*stat).value_or(0) : 0;
  roll.state = Lower(settings::RollStatText(state));
  roll.loaded = state == 1 || state == 2;
  if (size) {
    if (number > 0) {
      // A text that matches no roll size code is still shown as it was reported, but the width
      // then stays 0, meaning unknown.
      if (auto code = settings::RollSizeFromText(*size)) {
        roll.size = ToUtf8(settings::RollSizeText(*code));
        roll.width = RollWidthTenths(static_cast<int>(*code));
      } else {
        roll.size = ToUtf8(*size);
      }
    } else {
      // The manual feed has no roll width code. Its size text names a paper position, which leads
      // to a paper code and from there to the width; a position without a known paper leaves the
      // width 0.
      const LONG position = settings::PaperPositionFromText(*size);
      roll.size = ToUtf8(settings::PaperPositionText(position));
      if (const settings::PaperSize* p = settings::FindPaperSize(settings::PaperCodeOfPosition(position)))
        roll.width = p->width;
    }
  }
  if (type) roll.media = ToUtf8(settings::MediaByCode(static_cast<int>(settings::MediaFromText(*type))).text);
  return roll;
}

}  // namespace

std::optional<int64_t> LastAnswerTime(std::u16string_view printer) {
  // A break in the chain of printer, driver, monitor and port ends in nullopt, so a printer whose
  // driver has no language monitor simply has no answer time.
  auto driver = platform::spooler::FindPrinterDriver(PrinterValue(printer, u"Printer Driver"));
  const std::u16string port = PrinterValue(printer, u"Port");
  if (!driver || driver->monitor.empty() || port.empty()) return std::nullopt;
  // The monitor keeps its ports under their names with '\' written ','.
  std::u16string portKey;
  // The port \\host\queue becomes ,,host,queue. A backslash left in would be taken as the step to
  // a subkey and the path would miss the port's key.
  for (char16_t c : port) portKey += c == u'\\' ? u',' : c;
  platform::registry::Key key;
  if (key.Open(HKEY_LOCAL_MACHINE, std::u16string(platform::spooler::kMonitorsKey) + u"\\" + driver->monitor +
                                       u"\\Ports\\" + portKey) != ERROR_SUCCESS)
    return std::nullopt;
  auto last = platform::registry::ReadValue(key.get(), kLastAnswerValue);
  // Type and length are both checked before the copy, so a value of another shape counts as no
  // answer and cannot overrun the eight bytes of `at`.
  if (!last || last->type != REG_QWORD || last->data.size() != sizeof(int64_t)) return std::nullopt;
  int64_t at = 0;
  std::memcpy(&at, last->data.data(), sizeof at);
  return at;
}

std::optional<PrinterStatus> ReadPrinterStatus(const std::u16string& printerName) {
  // OpenPrinterW takes a pointer to writable text, hence the copy of the const name.
  std::u16string name = printerName;
  HANDLE raw = nullptr;
  if (!OpenPrinterW(name.data(), &raw, nullptr)) return std::nullopt;
  const platform::spooler::UniquePrinter printer(raw);

  PrinterStatus s;
  s.printer = ToUtf8(printerName);
  s.driver = ToUtf8(PrinterValue(printerName, u"Printer Driver"));
  s.port = ToUtf8(PrinterValue(printerName, u"Port"));
  // The model follows from the driver's name, not the printer's. It is not const because the
  // finisher list and the raster stamps are read into it further down.
  settings::ModelInfo model{std::u16string_view(FromUtf8(s.driver))};
  s.colour = model.IsColour();

  // Stored values, unless the process reads printer data through the
  // language monitor (after a refresh): then its answers, which are the same.
  settings::PrinterDataReader r(printer.get());
  // The refresh value as stored, never through the language monitor: read
  // through it, it would start a query.
  {
    platform::registry::Key data;
    if (data.Open(HKEY_LOCAL_MACHINE, platform::spooler::PrinterKeyPath(printerName) + u"\\PrinterDriverData") ==
        ERROR_SUCCESS) {
      auto request = platform::registry::ReadValue(data.get(), settings::kRefreshRequestValue);
      DWORD mark = 0;
      // Another type, length or mark leaves `answered` false, so a doubtful value counts as not
      // answered.
      if (request && request->type == REG_DWORD && request->data.size() == sizeof mark) {
        std::memcpy(&mark, request->data.data(), sizeof mark);
        s.answered = mark == kRefreshAnsweredMark;
      }
    }
  }
  s.lastAnswerMs = LastAnswerTime(printerName);
  if (auto text = r.Text(settings::kFirmwareValue); text && !text->empty())
    s.firmware = ToUtf8(settings::FirmwareLevelText(settings::FirmwareLevelFromText(*text)));
  // The printer's distance units, else the default for the user's measurement system.
  s.distanceUnits = settings::DevmodeWrapper().Extra()->dmxDistanceUnits;
  // A text that names no known unit leaves the default set above in place.
  if (auto text = r.Text(settings::kDistanceUnitsValue))
    if (auto units = settings::DistanceUnitsFromText(*text)) s.distanceUnits = *units;

  // As the settings library reads them: "ENABLED" requires account data,
  // "DISABLED" turns it off, anything else (or no answer) leaves it optional.
  const std::u16string accounting = r.Text(settings::kAccountingValue).value_or(u"");
  s.accounting = accounting == settings::kAccountingEnabled    ? "required"
                 : accounting == settings::kAccountingDisabled ? "off"
                                                               : "optional";

  // Counts from 1 because ReadRoll takes number 0 as the manual feed. Rolls that reported nothing
  // or read "none" are left out, so an index in the list is not the roll number: with rolls 1 and
  // 3 present, rolls[1].number is 3.
  for (int roll = 1; roll <= settings::kMaxRolls; ++roll) {
    auto status = ReadRoll(r, roll, settings::NumberedName(settings::kRollSizeFormat, roll),
                           settings::NumberedName(settings::kRollTypeFormat, roll),
                           settings::NumberedName(settings::kRollStatFormat, roll));
    if (status && status->state != "none") s.rolls.push_back(*status);
  }
  // Manual feed values that happen to be stored for a model without that feed are ignored.
  if (model.HasManualFeed()) {
    auto manual = ReadRoll(r, 0, settings::kManualFeedSizeValue, settings::kManualFeedTypeValue,
                           settings::kManualFeedStatValue);
    if (manual && manual->state != "none") s.manualFeed = manual;
  }

  // Type 0 stands when nothing was reported; it selects no finisher below, just its text.
  LONG type = 0;
  if (auto text = r.Text(settings::kFinisherTypeValue)) type = settings::FinisherTypeFromText(*text);
  s.finisherType = type >= 5 ? "described" : ToUtf8(settings::FinisherTypeText(type));
  std::optional<settings::Finisher> finisher;
  // The type decides where the description comes from: 1 to 3 are built in, 4 is stored by the
  // printer as bytes of a fixed size, and 5 and up point into the model's finisher list.
  if (type >= 1 && type <= 3) {
    finisher = settings::BuiltInFolder(static_cast<int>(type));
  } else if (type == 4) {
    if (auto bytes = r.Binary(settings::kReportedFinisherValue, settings::kReportedFinisherSize,
                              settings::kReportedFinisherSize))
      finisher = settings::Finisher::FromBytes(*bytes);
  } else if (type >= 5) {
    // A description chosen on the device page: an entry of the finisher list.
    model.ReadFinisherList(printer.get());
    // Type 5 is entry 0 and type 7 is entry 2. The list must have been read first, and an index
    // beyond its end leaves `finisher` empty although finisherType still says "described".
    if (static_cast<size_t>(type - 5) < model.finishers.size()) finisher = model.finishers[type - 5].Clone();
  }
  if (finisher) {
    FinisherStatus f{ToUtf8(finisher->ModelName()), ToUtf8(finisher->Version()), {}};
    for (size_t i = 0; i < finisher->ProgramCount(); ++i) {
      const settings::FinisherProgram& p = finisher->Program(i);
      f.programs.push_back({ToUtf8(platform::base::FieldView(p.name, 64)), p.width, p.length, p.margin});
    }
    s.finisher = std::move(f);
  }

  if (auto bytes = r.Binary(settings::kFontsValue, settings::kTextBufferBytes)) s.fonts = NameList(*bytes);
  // Must come before RasterStampNames, which lists what this call reads into the model.
  model.ReadRasterStamps(printer.get());
  for (const std::u16string& stamp : model.RasterStampNames()) s.rasterStamps.push_back(ToUtf8(stamp));
  return s;
}

namespace {

// A time in milliseconds since the epoch as text: local time for people, UTC
// (ISO 8601 with a Z) for the JSON output.
std::string TimeText(int64_t ms, bool utc) {
  // Whole division drops the fraction of a second: 1999 ms is shown as second 1.
  const std::time_t seconds = static_cast<std::time_t>(ms / 1000);
  std::tm parts{};
  if (utc)
    gmtime_r(&seconds, &parts);
  else
    localtime_r(&seconds, &parts);
  // The longer of the two forms takes 20 characters and a NUL for a four-digit year, so 32 is
  // enough.
  char text[32];
  std::strftime(text, sizeof text, utc ? "%Y-%m-%dT%H:%M:%SZ" : "%Y-%m-%d %H:%M:%S", &parts);
  return text;
}

}  // namespace

std::string LocalTimeText(int64_t ms) { return TimeText(ms, false); }

std::string UtcTimeText(int64_t ms) { return TimeText(ms, true); }

nlohmann::json RollJson(const RollStatus& roll) {
  // Widths are kept in tenths of a millimetre; dividing by 10.0 and not by 10 keeps the last
  // digit, so 9144 becomes 914.4. An unknown width stays 0.
  return {{"number", roll.number}, {"size", roll.size}, {"width_mm", roll.width / 10.0},
          {"media", roll.media},   {"state", roll.state}, {"loaded", roll.loaded}};
}

nlohmann::json StatusJson(const PrinterStatus& s) {
  // "rolls" starts as an explicit array so that a printer without rolls gives [] and not null.
  // "finisher" starts as null and is replaced below when there is one.
  nlohmann::json out{{"printer", s.printer},
                     {"driver", s.driver},
                     {"port", s.port},
                     {"colour", s.colour},
                     {"answered", s.answered},
                     {"last_answer", s.lastAnswerMs ? nlohmann::json(UtcTimeText(*s.lastAnswerMs)) : nlohmann::json()},
                     {"firmware", s.firmware.empty() ? nlohmann::json() : nlohmann::json(s.firmware)},
                     {"accounting", s.accounting},
                     {"units", s.distanceUnits == 1 ? "mm" : "in"},
                     {"rolls", nlohmann::json::array()},
                     {"manual_feed", s.manualFeed ? RollJson(*s.manualFeed) : nlohmann::json()},
                     {"finisher_type", s.finisherType},
                     {"finisher", nullptr},
                     {"fonts", s.fonts},
                     {"raster_stamps", s.rasterStamps}};
  for (const RollStatus& roll : s.rolls) out["rolls"].push_back(RollJson(roll));
  if (s.finisher) {
    nlohmann::json programs = nlohmann::json::array();
    // Program sizes are whole millimetres already and go out undivided, unlike the roll widths.
    for (const FinisherProgramStatus& p : s.finisher->programs)
      programs.push_back({{"name", p.name}, {"width_mm", p.width}, {"length_mm", p.length}, {"margin_mm", p.margin}});
    out["finisher"] = {{"model", s.finisher->model}, {"version", s.finisher->version}, {"programs", programs}};
  }
  return out;
}

}  // namespace orv::tool
