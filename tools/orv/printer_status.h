// What a printer told of itself at its last configuration query, decoded
// from the printer data the language monitor answered and the settings
// library stored: rolls, manual feed, firmware, accounting, finishers with
// their programs, fonts and raster stamps, and when it last answered.
// Reads only what is stored; it never asks the printer. orv printer
// status and show use it, and so can any front end.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/include/winbase.h"

namespace orv::tool {

struct RollStatus {
  int number = 0;       // 1…6; 0 for the manual feed
  std::string size;     // "Roll 36in", "Iso A1" for a manual-feed sheet; "" unknown
  long width = 0;       // tenths of a millimetre; 0 unknown
  std::string media;    // "Bond", "Vellum", ...
  std::string state;    // "full", "low", "empty", "none"
  bool loaded = false;  // full or low
};

struct FinisherProgramStatus {
  std::string name;
  int width = 0, length = 0, margin = 0;  // millimetres
};
struct FinisherStatus {
  std::string model;
  std::string version;
  std::vector<FinisherProgramStatus> programs;
};

struct PrinterStatus {
  std::string printer, driver, port;
  bool colour = false;
  // The stored configuration is an answer of the printer (the last
  // configuration query was answered and nothing has cleared it since).
  bool answered = false;
  std::optional<int64_t> lastAnswerMs;  // milliseconds since 1970 (UTC)
  std::string firmware;                 // "7.5"; "" when never reported
  std::string accounting;               // "required", "optional", "off"
  long distanceUnits = 0;               // 0 inch, 1 millimetre
  std::vector<RollStatus> rolls;        // the rolls the printer reported
  std::optional<RollStatus> manualFeed;
  std::string finisherType;             // "Not Installed", "GFI Finisher", ..., "described" (a description file)
  std::optional<FinisherStatus> finisher;
  std::vector<std::string> fonts;
  std::vector<std::string> rasterStamps;
};

// The printer's status from its stored printer data; nullopt when there is
// no such printer.
std::optional<PrinterStatus> ReadPrinterStatus(const std::u16string& printerName);
// Milliseconds since 1970 of the printer's last answer to the configuration
// query, as its language monitor recorded it for the port; nullopt when its
// last query was not answered or none was made.
std::optional<int64_t> LastAnswerTime(std::u16string_view printerName);

// "2024-05-01 14:03:07" in local time.
std::string LocalTimeText(int64_t ms);
// "2024-05-01T12:03:07Z".
std::string UtcTimeText(int64_t ms);

// The status with the field names the README's "JSON output" lists.
nlohmann::json StatusJson(const PrinterStatus& status);
nlohmann::json RollJson(const RollStatus& roll);

}  // namespace orv::tool
