// The query-configuration job stores what the printer reported straight into
// the printer's PrinterDriverData key, so the driver sees it without asking.
#include <string>

#include "pjlmon/port_config.h"
#include "platform/include/host/base.h"
#include "platform/include/host/registry.h"
#include "platform/include/winreg.h"

namespace orv::pjlmon {
namespace {

// REG_SZ without the terminating NUL, as the printer data texts are kept.
void SetText(HKEY key, const std::u16string& name, std::u16string_view text) {
  RegSetValueExW(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(text.data()),
                 static_cast<DWORD>(text.size() * sizeof(WCHAR)));
}

void SetText(HKEY key, const std::u16string& name, const WCHAR* text) {
  if (text != nullptr) SetText(key, name, platform::base::View(text));
}

}  // namespace

void WriteConfigToRegistry(const PORTCONFIG& config, std::u16string_view printerName) {
  std::u16string path = u"SYSTEM\\CurrentControlSet\\Control\\Print\\Printers\\";
  // The spooler keeps a printer whose name holds "\" under the name with
  // each "\" written as ",", so a name can never reach another key.
  for (WCHAR c : printerName) path += c == u'\\' ? u',' : c;
  path += u"\\PrinterDriverData";
  platform::registry::Key owner;
  if (owner.Open(HKEY_LOCAL_MACHINE, path, KEY_ALL_ACCESS) != ERROR_SUCCESS) return;
  const HKEY key = owner.get();
  // The driver's device page offers three rolls; the other three are
  // answered on request but not stored.
  for (int roll = 1; roll <= 3; ++roll) {
    std::u16string prefix = u"Default Roll" + std::u16string(1, static_cast<WCHAR>(u'0' + roll));
    SetText(key, prefix + u" Size", config.rollSize[roll - 1]);
    SetText(key, prefix + u" Type", config.rollType[roll - 1]);
    SetText(key, prefix + u" Stat", config.rollStat[roll - 1]);
  }
  if (config.firmware) SetText(key, u"Printer Firmware Version Last Used", *config.firmware);
  SetText(key, u"Default Scanner Type", config.scanner);
  SetText(key, u"Default Modem Type", config.modem);
  SetText(key, u"Default Finisher Type", config.finisher);
  if (config.finisherInfo.programCount != 0) {
    RegSetValueExW(key, u"ORV Finisher", 0, REG_BINARY,
                   reinterpret_cast<const BYTE*>(&config.finisherInfo), kFinisherRecordSize);
  }
}

}  // namespace orv::pjlmon
