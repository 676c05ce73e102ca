/*
 * Supports printing to printers that ask for accounting data, and explains failures in words a
 * user can act on. AnswerAccounting queues input for the dialog a job filter may open, and
 * AccountingRefusalText later turns the recorded message boxes into an error.
 * RunPrinterCreatedEvent makes a driver's interface DLL initialise a new printer, while
 * UseStoredPrinterData answers one port query from what is already known. PortFailureText builds
 * its text from the port's registry settings.
 */
#include "tools/orv/accounting_answer.h"

#include <cstring>

#include "platform/include/host/files.h"
#include "platform/include/host/modules.h"
#include "platform/include/host/registry.h"
#include "platform/include/host/spooler.h"
#include "platform/include/host/ui_input.h"
#include "platform/include/libloaderapi.h"
#include "platform/include/winspool.h"
#include "platform/include/wsaerror.h"
#include "settings/printer_data.h"
#include "settings/refresh_code.h"
#include "tools/orv/print_commands.h"
#include "tools/orv/printer_status.h"

namespace orv::tool {

namespace {

using platform::base::FromUtf8;
using platform::base::ToUtf8;

// Used as a registry key name below the monitors key, so it has to match the installed monitor
// exactly.
constexpr const char16_t* kNetPortMonitor = u"ORV Net Port";
constexpr INT kPrinterEventInitialize = 3;  // PRINTER_EVENT_INITIALIZE of the printer interface DLL contract

// Gives an empty string both when the key cannot be opened and when the value is missing; callers
// cannot tell the two apart.
std::u16string PrinterValue(std::u16string_view printer, const char16_t* value) {
  platform::registry::Key key;
  if (key.Open(HKEY_LOCAL_MACHINE, platform::spooler::PrinterKeyPath(printer)) != ERROR_SUCCESS) return {};
  return platform::registry::ReadString(key.get(), value).value_or(u"");
}

// The job filter's accounting dialogs (PLOTRES templates 215 and 208).
constexpr int kUserIdEdit = 1277;      // ID dialog: user ID
constexpr int kAccountEdit = 1047;     // both: account ID, or account number
constexpr int kSubAccountEdit = 1060;  // numeric dialog: sub-account number

}  // namespace

// Must run before the job is printed, since it only queues the answer. The reset comes before the
// test for ids, so it also happens when there is nothing to answer.
void AnswerAccounting(const std::optional<std::string>& userId, const std::optional<std::string>& accountId) {
  platform::ui::Reset();
  if (!userId && !accountId) return;
  // An id that was not given is typed as empty text. The lambda takes copies because it runs after
  // this function has returned.
  const std::u16string user = FromUtf8(userId.value_or("")), account = FromUtf8(accountId.value_or(""));
  // Which dialog comes depends on the printer's firmware, known only once
  // the job filter has read it: the answer looks at the dialog in front.
  platform::ui::Input().Call([user, account] {
    HWND dialog = platform::ui::ActiveInputWindow();
    platform::ui::InputScript& input = platform::ui::Input();
    if (dialog == nullptr) return;
    // The user ID field tells the dialogs apart. The account field cannot, because both dialogs
    // have it.
    if (platform::ui::FindControl(dialog, kUserIdEdit) != nullptr) {
      input.Type(kUserIdEdit, user).Type(kAccountEdit, account).Click(IDOK);
    } else if (platform::ui::FindControl(dialog, kSubAccountEdit) != nullptr) {
      // "1234.56" is typed as account 1234 and sub-account 56. Without a dot the whole text is the
      // account and the sub-account stays empty; with several, the first one splits.
      const size_t dot = account.find(u'.');
      input.Type(kAccountEdit, account.substr(0, dot))
          .Type(kSubAccountEdit, dot == std::u16string::npos ? u"" : account.substr(dot + 1))
          .Click(IDOK);
    }
  });
}

// Call this after the job has run, as it reads the message boxes recorded by then. Several boxes
// are joined with "; ", and a general sentence stands in when there were none.
std::string AccountingRefusalText(const std::string& printer, bool idsGiven) {
  // The filter's own words, as its message boxes showed them.
  std::string told;
  for (const platform::ui::MessageBoxRecord& box : platform::ui::Recorded().messageBoxes) {
    if (!told.empty()) told += "; ";
    told += ToUtf8(box.text);
  }
  if (told.empty()) told = "the job filter refused the job";
  return "printer " + printer + ": the job was not printed: " + told +
         (idsGiven ? " (the account data given was not accepted)"
                   : " (the printer requires account data: give --user-id and --account-id)");
}

// Looks up the driver, loads its interface DLL from the driver directory and calls its printer
// event. Each step that fails throws a CommandError, so a normal return means that the DLL
// accepted the event.
void RunPrinterCreatedEvent(const std::u16string& printerName, const std::u16string& driverName) {
  auto driver = platform::spooler::FindPrinterDriver(driverName);
  if (!driver || driver->configFile.empty())
    throw CommandError("driver " + ToUtf8(driverName) + ": names no printer interface DLL");
  const std::u16string path = platform::files::DriverDirectory() + u"\\" + driver->configFile;
  // Holds the DLL until the function returns; the event pointer below is valid only that long.
  platform::modules::UniqueModule module(LoadLibraryW(path.c_str()));
  if (!module)
    throw CommandError(ToUtf8(driver->configFile) + ": not installed (run orv install), so jobs of printer " +
                       ToUtf8(printerName) + " would pass no job filter");
  using PrinterEvent = BOOL(WINAPI*)(LPWSTR, INT, DWORD, LPARAM);
  auto event = reinterpret_cast<PrinterEvent>(reinterpret_cast<void*>(GetProcAddress(module.get(), "DrvPrinterEvent")));
  // The DLL takes a non-const pointer, so it is given a copy it may write to.
  std::u16string name = printerName;
  // A DLL without the entry point is reported in the same way as one that returns false.
  if (event == nullptr || !event(name.data(), kPrinterEventInitialize, 0, 0))
    throw CommandError("printer " + ToUtf8(printerName) + ": its driver refused the printer event: " +
                       ErrorText(GetLastError()));
}

// Installs a reader that answers the refresh request without asking the printer. The answer is the
// success code if either the stored mark or a noted answer time shows that the printer has
// replied, and 0 if neither does.
void UseStoredPrinterData() {
  platform::spooler::SetPortDataReader(
      [](std::u16string_view printer, std::u16string_view,
         std::u16string_view value) -> std::optional<platform::spooler::PortDataAnswer> {
        // No value means that this reader has no answer for the query, which differs from
        // answering with 0.
        if (value != settings::kRefreshRequestValue) return std::nullopt;
        platform::registry::Key data;
        DWORD code = 0;
        if (data.Open(HKEY_LOCAL_MACHINE, platform::spooler::PrinterKeyPath(printer) + u"\\PrinterDriverData") ==
            ERROR_SUCCESS) {
          auto stored = platform::registry::ReadDword(data.get(), value);
          if (stored && *stored == kRefreshAnsweredMark) code = kRefreshSuccessCode;
        }
        // Or the language monitor noted that the printer answered when it
        // was last asked (by a job, which stores nothing itself).
        if (code == 0 && LastAnswerTime(printer).has_value()) code = kRefreshSuccessCode;
        // The answer travels as raw registry data, so the number is copied byte for byte into a
        // buffer of its size.
        std::vector<BYTE> bytes(sizeof code);
        std::memcpy(bytes.data(), &code, sizeof code);
        return platform::spooler::PortDataAnswer{REG_DWORD, std::move(bytes)};
      });
}

// Describes a socket error using the port's own settings. Printers on another kind of port, and
// error codes not listed below, get the general text for the code.
std::string PortFailureText(const std::string& printer, DWORD error) {
  const std::u16string port = PrinterValue(FromUtf8(printer), u"Port");
  platform::registry::Key key;
  const std::u16string portKey =
      std::u16string(platform::spooler::kMonitorsKey) + u"\\" + kNetPortMonitor + u"\\" + port;
  // With an empty port name the path would end at the monitor's own key, so that case is tested
  // before opening.
  if (port.empty() || key.Open(HKEY_LOCAL_MACHINE, portKey) != ERROR_SUCCESS) return ErrorText(error);
  // A port without a stored address is described by its name. The port number and timeout fall
  // back to 2000 and 30 in the same way.
  const std::string address = ToUtf8(platform::registry::ReadString(key.get(), u"Address").value_or(port));
  const std::string where = address + ":" + std::to_string(platform::registry::ReadDword(key.get(), u"Port").value_or(2000));
  const std::string timeout = std::to_string(platform::registry::ReadDword(key.get(), u"Timeout").value_or(30));
  const std::string number = " (socket error " + std::to_string(error) + ")";
  // For printer "lab" at host "plot1" with no port number stored, a refusal reads "lab refused the
  // connection on plot1:2000 (socket error 10061)".
  switch (error) {
    case WSAETIMEDOUT: return printer + " did not accept a connection on " + where + " within " + timeout + " s" + number;
    case WSAECONNREFUSED: return printer + " refused the connection on " + where + number;
    case WSAEHOSTDOWN: return printer + " at " + address + " did not answer the echo request within 5 s" + number;
    case WSAEHOSTUNREACH:
    case WSAENETUNREACH: return printer + " at " + address + " cannot be reached" + number;
    case WSAHOST_NOT_FOUND: return printer + ": the host name " + address + " is not known" + number;
    default: return ErrorText(error);
  }
}

}  // namespace orv::tool
