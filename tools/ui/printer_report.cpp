/*
 * Gathers what the registry holds about a printer into one PrinterReport, read from the
 * PrinterDriverData key below the printer's own key; a missing value becomes empty text.
 */
#include "tools/ui/printer_report.h"

#include "platform/include/host/base.h"
#include "platform/include/host/registry.h"
#include "platform/include/host/spooler.h"
#include "settings/devmode.h"
#include "settings/printer_data.h"

namespace orv::ui {

PrinterReport ReadPrinterReport(const std::u16string& printer) {
  namespace settings = orv::settings;
  PrinterReport report;
  platform::registry::Key data;
  // A printer whose key does not open gives the default report: not answered, no texts, no rolls.
  if (data.Open(HKEY_LOCAL_MACHINE, platform::spooler::PrinterKeyPath(printer) + u"\\PrinterDriverData") !=
      ERROR_SUCCESS)
    return report;
  auto text = [&](const std::u16string& name) {
    return platform::base::ToUtf8(platform::registry::ReadString(data.get(), name).value_or(u""));
  };
  report.answered = text(settings::kBiDiValue) == "On";
  report.firmware = text(settings::kFirmwareValue);
  report.finisher = text(settings::kFinisherTypeValue);
  report.accounting = text(settings::kAccountingValue);
  report.manualFeed = text(settings::kManualFeedTypeValue);
  // Numbers start at 1 and stay with their roll, so gaps remain visible: sizes stored for 1 and 3
  // give two entries, numbered 1 and 3.
  for (int number = 1; number <= settings::kMaxRolls; ++number) {
    RollReport roll{number, text(settings::NumberedName(settings::kRollSizeFormat, number)),
                    text(settings::NumberedName(settings::kRollTypeFormat, number)),
                    text(settings::NumberedName(settings::kRollStatFormat, number))};
    if (!roll.size.empty()) report.rolls.push_back(std::move(roll));
  }
  return report;
}

}  // namespace orv::ui
