// What a printer last told about itself (firmware, rolls, finisher), as the
// driver and the language monitor stored it in the printer data. The one
// place the web pages read it from.
#pragma once

#include <string>
#include <vector>

namespace orv::ui {

struct RollReport {
  int number = 0;
  std::string size, media, state;
};

struct PrinterReport {
  bool answered = false;  // the printer answered a configuration query ("Default Bi-Di" On)
  std::string firmware;
  std::string finisher;
  std::string accounting;  // ENABLED, OPTIONAL, DISABLED
  std::string manualFeed;  // the media in the manual feed
  std::vector<RollReport> rolls;  // the rolls with a stored size
};

// The stored values only: reading them asks no printer.
PrinterReport ReadPrinterReport(const std::u16string& printer);

}  // namespace orv::ui
