// Printers in the registry and the winspool calls over them.
#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>

#include "platform/include/host/export_guard.h"
#include "platform/include/winreg.h"
#include "platform/include/host/registry.h"
#include "platform/include/host/spooler.h"

namespace platform::spooler {

namespace {

using platform::registry::Key;

// The same name is written out in OpenDriverData below and in AnsweredType in monitors.cpp, so a
// change has to be made in all three places.
constexpr const char16_t* kDriverDataKey = u"PrinterDriverData";
// SetPrinterW writes this value under its literal name. Both must stay the same, or GetPrinterW
// would not return a devmode set there.
constexpr const char16_t* kDevmodeValue = u"Default DevMode";
// The smallest devmode the spooler keeps: one that holds dmSize and
// dmDriverExtra.
constexpr size_t kDevmodeHeader = offsetof(DEVMODEW, dmFields);

// An open printer is just a name plus the options given at opening. It holds no registry key, so
// every call opens the key again, sees current values and notices a printer that was deleted while
// open.
class PrinterHandle : public base::KernelObject {
 public:
  std::u16string name;
  // Applies when OpenPrinterW gets no defaults structure.
  ACCESS_MASK access = PRINTER_ACCESS_USE;
  std::vector<BYTE> defaultDevmode;
};

std::shared_ptr<PrinterHandle> LookupPrinter(HANDLE handle) {
  if (!handle) return nullptr;
  return base::LookupHandleAs<PrinterHandle>(handle);
}

// A backslash separates registry keys, so a name containing one is stored with commas:
// \\server\laser becomes ,,server,laser. ValidName refuses commas in names, which keeps two
// printers from landing on the same key.
std::u16string KeyName(std::u16string_view printerName) {
  std::u16string s(printerName);
  std::replace(s.begin(), s.end(), u'\\', u',');
  return s;
}

// The size a devmode declares, when the bytes hold at least that much.
std::optional<size_t> DeclaredDevmodeSize(const BYTE* bytes, size_t available) {
  if (!bytes || available < kDevmodeHeader) return std::nullopt;
  WORD size, extra;
  std::memcpy(&size, bytes + offsetof(DEVMODEW, dmSize), 2);
  std::memcpy(&extra, bytes + offsetof(DEVMODEW, dmDriverExtra), 2);
  // Adds in size_t, so two large WORD values do not wrap around at 65536.
  size_t declared = size_t{size} + extra;
  // With dmSize 220, dmDriverExtra 100 and 400 bytes available, the result is 320. With only 300
  // available there is no result. Extra bytes behind the declared size are accepted here, and
  // CreatePrinter is stricter.
  if (size < kDevmodeHeader || declared > available) return std::nullopt;
  return declared;
}

// A caller's devmode, dmSize + dmDriverExtra bytes of it; none when dmSize
// is too small to hold the two sizes.
std::optional<std::vector<BYTE>> CopyCallerDevmode(const DEVMODEW* devmode) {
  // No buffer length comes with the pointer, so the structure's own two sizes decide how much is
  // read. The caller must have that many bytes readable.
  const auto* bytes = reinterpret_cast<const BYTE*>(devmode);
  WORD size, extra;
  std::memcpy(&size, bytes + offsetof(DEVMODEW, dmSize), 2);
  std::memcpy(&extra, bytes + offsetof(DEVMODEW, dmDriverExtra), 2);
  if (size < kDevmodeHeader) return std::nullopt;
  return std::vector<BYTE>(bytes, bytes + size + extra);
}

LONG OpenPrinterKey(std::u16string_view name, REGSAM access, Key& key) {
  return key.Open(HKEY_LOCAL_MACHINE, PrinterKeyPath(name), access);
}

std::u16string ReadString(HKEY key, std::u16string_view name) {
  return registry::ReadString(key, name).value_or(std::u16string());
}

DWORD ReadDword(HKEY key, std::u16string_view name) { return registry::ReadDword(key, name).value_or(0); }

// Guards the reader only while it is set or copied, not while it runs.
std::mutex hookMutex;
PortDataReader& Hook() {
  static PortDataReader hook;
  return hook;
}

std::mutex jobMutex;
// For each job id, the controls SetJobW accepted, oldest first. Guarded by jobMutex.
std::map<DWORD, std::vector<DWORD>>& JobTable() {
  static std::map<DWORD, std::vector<DWORD>> table;
  return table;
}

// Control characters (a line feed, a tab) would break every listing and
// record a printer's name is written to.
bool ValidName(std::u16string_view name) {
  // The comma is reserved for KeyName: without this rule "a,b" and "a\b" would share one registry
  // key.
  return !name.empty() && name.size() <= 220 && name.find(u',') == std::u16string_view::npos &&
         !base::HasControlCharacter(name);
}

// A PRINTER_INFO_2W field and the printer key's value that stores it.
template <class T>
struct InfoField {
  const char16_t* valueName;
  T PRINTER_INFO_2W::*member;
};
// GetPrinterW adds the strings in this order and finds them again by index, so both of its loops
// must run over this one table. CreatePrinter writes the same values by hand, so a new field has
// to be added there as well.
constexpr InfoField<LPWSTR> kStringFields[] = {
    {u"Share Name", &PRINTER_INFO_2W::pShareName},
    {u"Port", &PRINTER_INFO_2W::pPortName},
    {u"Printer Driver", &PRINTER_INFO_2W::pDriverName},
    {u"Description", &PRINTER_INFO_2W::pComment},
    {u"Location", &PRINTER_INFO_2W::pLocation},
    {u"Separator File", &PRINTER_INFO_2W::pSepFile},
    {u"Print Processor", &PRINTER_INFO_2W::pPrintProcessor},
    {u"Datatype", &PRINTER_INFO_2W::pDatatype},
    {u"Parameters", &PRINTER_INFO_2W::pParameters},
};

// The numbers SetPrinterW stores; "Status" is the spooler's and only read.
constexpr InfoField<DWORD> kDwordFields[] = {
    {u"Attributes", &PRINTER_INFO_2W::Attributes},
    {u"Priority", &PRINTER_INFO_2W::Priority},
    {u"Default Priority", &PRINTER_INFO_2W::DefaultPriority},
    {u"StartTime", &PRINTER_INFO_2W::StartTime},
    {u"UntilTime", &PRINTER_INFO_2W::UntilTime},
};

}  // namespace

// The single place where a printer's name turns into its registry path. The language monitor code
// uses it too, so both sides reach the same key.
std::u16string PrinterKeyPath(std::u16string_view printerName) {
  return std::u16string(kPrintersKey) + u"\\" + KeyName(printerName);
}

DWORD CreatePrinter(const PrinterSpec& entry) {
  if (!ValidName(entry.name)) return ERROR_INVALID_PRINTER_NAME;
  // The declared size must match the data exactly. An empty result from DeclaredDevmodeSize also
  // compares unequal, so a malformed devmode is refused here, before any key is created.
  if (!entry.devmode.empty() && DeclaredDevmodeSize(entry.devmode.data(), entry.devmode.size()) != entry.devmode.size())
    return ERROR_INVALID_PARAMETER;
  Key key;
  DWORD disposition = 0;
  LONG rc = key.Create(HKEY_LOCAL_MACHINE, PrinterKeyPath(entry.name), KEY_ALL_ACCESS, &disposition);
  if (rc != ERROR_SUCCESS) return static_cast<DWORD>(rc);
  // Creating the key doubles as the check for an existing printer, which leaves no gap between
  // test and creation. An existing printer is left as it was, since nothing has been written yet.
  if (disposition == REG_OPENED_EXISTING_KEY) return ERROR_PRINTER_ALREADY_EXISTS;
  registry::WriteString(key.get(), u"Name", entry.name);
  // GetPrinterW reports an empty server name as a null pointer.
  registry::WriteString(key.get(), u"Server Name", entry.serverName);
  registry::WriteString(key.get(), u"Share Name", entry.shareName);
  registry::WriteString(key.get(), u"Port", entry.portName);
  registry::WriteString(key.get(), u"Printer Driver", entry.driverName);
  registry::WriteString(key.get(), u"Description", entry.comment);
  registry::WriteString(key.get(), u"Location", entry.location);
  registry::WriteString(key.get(), u"Separator File", entry.sepFile);
  registry::WriteString(key.get(), u"Print Processor", entry.printProcessor);
  registry::WriteString(key.get(), u"Datatype", entry.datatype);
  registry::WriteString(key.get(), u"Parameters", entry.parameters);
  registry::WriteDword(key.get(), u"Attributes", entry.attributes);
  registry::WriteDword(key.get(), u"Priority", entry.priority);
  registry::WriteDword(key.get(), u"Default Priority", entry.defaultPriority);
  registry::WriteDword(key.get(), u"StartTime", 0);
  registry::WriteDword(key.get(), u"UntilTime", 0);
  registry::WriteDword(key.get(), u"Status", 0);
  if (!entry.devmode.empty())
    registry::WriteValue(key.get(), kDevmodeValue, REG_BINARY, entry.devmode.data(), entry.devmode.size());
  // The subkey for driver data is made right away, so reads through OpenDriverData find it even
  // before the first value is set.
  Key data;
  rc = data.Create(key.get(), kDriverDataKey);
  return static_cast<DWORD>(rc);
}

DWORD DeletePrinter(std::u16string_view name) {
  Key key;
  // Opening the key tells an unknown printer apart from a failed deletion. The empty name is
  // refused because the delete below is relative to the key that holds all printers.
  if (name.empty() || OpenPrinterKey(name, KEY_READ, key) != ERROR_SUCCESS) return ERROR_INVALID_PRINTER_NAME;
  // Our own handle is closed before the key is deleted.
  key.reset();
  Key printers;
  LONG rc = printers.Open(HKEY_LOCAL_MACHINE, kPrintersKey, KEY_ALL_ACCESS);
  if (rc != ERROR_SUCCESS) return static_cast<DWORD>(rc);
  // Deletes the whole tree, since a printer's key has a subkey for its driver data.
  rc = RegDeleteTreeW(printers.get(), KeyName(name).c_str());
  return rc == ERROR_SUCCESS ? ERROR_SUCCESS : static_cast<DWORD>(rc);
}

std::vector<std::u16string> PrinterNames() {
  std::vector<std::u16string> names;
  Key printers;
  if (printers.Open(HKEY_LOCAL_MACHINE, kPrintersKey) != ERROR_SUCCESS) return names;
  for (const std::u16string& keyName : registry::SubKeyNames(printers.get())) {
    Key key;
    // The key may have gone since the names were listed. Such a printer is skipped.
    if (key.Open(printers.get(), keyName) != ERROR_SUCCESS) continue;
    std::u16string name = ReadString(key.get(), u"Name");
    // The Name value keeps the real spelling. The key name is only a fallback and shows commas
    // where the name had backslashes.
    names.push_back(name.empty() ? keyName : name);
  }
  return names;
}

// Serves the exported calls as their handle check: no result means that the handle is null or not
// a printer's.
std::optional<std::u16string> PrinterNameOf(HANDLE printer) {
  auto p = LookupPrinter(printer);
  if (!p) return std::nullopt;
  return p->name;
}

// Replaces the current reader. An empty one turns the feature off, and GetPrinterDataW then uses
// the registry alone. A call that has already copied the old reader may still finish with it.
void SetPortDataReader(PortDataReader reader) {
  std::lock_guard<std::mutex> lock(hookMutex);
  Hook() = std::move(reader);
}

std::vector<DWORD> JobControls(DWORD jobId) {
  std::lock_guard<std::mutex> lock(jobMutex);
  auto it = JobTable().find(jobId);
  // Returns a copy, so the caller can read it without the lock while SetJobW adds more.
  return it == JobTable().end() ? std::vector<DWORD>() : it->second;
}

std::optional<DWORD> LastJobControl(DWORD jobId) {
  // Works on the copy from JobControls, which takes the lock itself. jobMutex is not recursive, so
  // taking it here too would deadlock.
  std::vector<DWORD> controls = JobControls(jobId);
  if (controls.empty()) return std::nullopt;
  return controls.back();
}

}  // namespace platform::spooler

using namespace platform::spooler;
using platform::base::Fail;
using platform::registry::Key;

BOOL WINAPI OpenPrinterW(LPWSTR pPrinterName, LPHANDLE phPrinter, LPPRINTER_DEFAULTSW pDefault) {
  return ExportGuard(FALSE, [&]() -> BOOL {
    if (!phPrinter) return Fail(ERROR_INVALID_PARAMETER);
    *phPrinter = nullptr;
    std::u16string_view name = platform::base::View(pPrinterName);
    Key key;
    // A comma is refused because the path keeps it: "a,b" would open the printer that is really
    // called "a\b".
    if (name.empty() || name.find(u',') != std::u16string_view::npos ||
        key.Open(HKEY_LOCAL_MACHINE, PrinterKeyPath(name)) != ERROR_SUCCESS) {
      return Fail(ERROR_INVALID_PRINTER_NAME);
    }
    auto handle = std::make_shared<PrinterHandle>();
    std::u16string stored = platform::registry::ReadString(key.get(), u"Name").value_or(std::u16string());
    // The handle takes the stored name rather than the caller's spelling, so later calls report
    // and compare the name given at creation.
    handle->name = stored.empty() ? std::u16string(name) : stored;
    if (pDefault) {
      handle->access = pDefault->DesiredAccess;
      if (pDefault->pDevMode) {
        // The devmode is copied, so the caller may free its own once the call returns.
        auto devmode = CopyCallerDevmode(pDefault->pDevMode);
        if (!devmode) return Fail(ERROR_INVALID_PARAMETER);
        handle->defaultDevmode = std::move(*devmode);
      }
    }
    *phPrinter = platform::base::MakeHandle(handle);
    return TRUE;
  });
}

BOOL WINAPI ClosePrinter(HANDLE hPrinter) {
  return ExportGuard(FALSE, [&]() -> BOOL {
    // CloseHandle would accept other kinds of handle as well. This check limits the call to
    // printers.
    if (!platform::spooler::PrinterNameOf(hPrinter)) return Fail(ERROR_INVALID_HANDLE);
    return CloseHandle(hPrinter);
  });
}

namespace {

// Lays out the record, its devmode and its strings in one caller buffer.
class InfoPacker {
 public:
  void AddString(std::u16string text) { strings.push_back(std::move(text)); }
  // Must count exactly what GetPrinterW lays out: the record, the devmode rounded up to 8 bytes,
  // and each string with its NUL. A devmode of 220 bytes takes (220 + 7) / 8 * 8 = 224, and the
  // string "LPT1:" takes 12.
  size_t Needed() const {
    size_t n = sizeof(PRINTER_INFO_2W) + (devmode.size() + 7) / 8 * 8;
    for (const auto& s : strings) n += (s.size() + 1) * sizeof(WCHAR);
    return n;
  }
  std::vector<BYTE> devmode;
  std::vector<std::u16string> strings;
};

}  // namespace

// Gathers everything into an InfoPacker first, so the size is known before the caller's buffer is
// touched. The usual use is two calls, the first with no buffer to learn the size.
BOOL WINAPI GetPrinterW(HANDLE hPrinter, DWORD Level, LPBYTE pPrinter, DWORD cbBuf, LPDWORD pcbNeeded) {
  return ExportGuard(FALSE, [&]() -> BOOL {
    auto printer = platform::spooler::PrinterNameOf(hPrinter);
    if (!printer) return Fail(ERROR_INVALID_HANDLE);
    if (Level != 2) return Fail(ERROR_INVALID_LEVEL);
    if (!pcbNeeded) return Fail(ERROR_INVALID_PARAMETER);
    Key key;
    if (key.Open(HKEY_LOCAL_MACHINE, PrinterKeyPath(*printer)) != ERROR_SUCCESS) {
      return Fail(ERROR_INVALID_PRINTER_NAME);  // deleted while open
    }
    // Strings in a fixed order: server, name, then kStringFields.
    InfoPacker packer;
    std::u16string server = ReadString(key.get(), u"Server Name");
    packer.AddString(server);
    packer.AddString(*printer);
    for (const auto& f : kStringFields) packer.AddString(ReadString(key.get(), f.valueName));
    if (auto dm = platform::registry::ReadValue(key.get(), kDevmodeValue)) {
      // A stored devmode whose sizes do not add up is not handed out.
      if (auto declared = DeclaredDevmodeSize(dm->data.data(), dm->data.size())) {
        // Drops bytes behind the declared size, so the caller gets exactly dmSize + dmDriverExtra.
        dm->data.resize(*declared);
        packer.devmode = std::move(dm->data);
      }
    }
    const size_t needed = packer.Needed();
    *pcbNeeded = static_cast<DWORD>(needed);
    if (!pPrinter || cbBuf < needed) return Fail(ERROR_INSUFFICIENT_BUFFER);
    // Clears the padding after the devmode as well as the record, so a missing devmode stays a
    // null pointer.
    std::memset(pPrinter, 0, needed);
    auto* info = reinterpret_cast<PRINTER_INFO_2W*>(pPrinter);
    BYTE* cursor = pPrinter + sizeof(PRINTER_INFO_2W);
    // The devmode comes before the strings because it needs alignment. Rounding its length up
    // keeps the text behind it aligned as well.
    if (!packer.devmode.empty()) {
      std::memcpy(cursor, packer.devmode.data(), packer.devmode.size());
      info->pDevMode = reinterpret_cast<LPDEVMODEW>(cursor);
      cursor += (packer.devmode.size() + 7) / 8 * 8;
    }
    // Remembers where each string landed, in packing order, for the assignments below.
    std::vector<LPWSTR> pointers;
    for (const auto& s : packer.strings) {
      auto* p = reinterpret_cast<LPWSTR>(cursor);
      std::memcpy(p, s.c_str(), (s.size() + 1) * sizeof(WCHAR));
      pointers.push_back(p);
      cursor += (s.size() + 1) * sizeof(WCHAR);
    }
    // Null stands for a local printer. The other strings are never null: an empty one points to a
    // lone NUL.
    info->pServerName = server.empty() ? nullptr : pointers[0];
    info->pPrinterName = pointers[1];
    // Indices 0 and 1 are the server and the printer name, so table entry i is string 2 + i.
    // "Port" is entry 1 and therefore pointers[3].
    for (size_t i = 0; i < std::size(kStringFields); ++i) info->*(kStringFields[i].member) = pointers[2 + i];
    info->pSecurityDescriptor = nullptr;
    for (const auto& f : kDwordFields) info->*(f.member) = ReadDword(key.get(), f.valueName);
    info->Status = ReadDword(key.get(), u"Status");
    info->cJobs = 0;
    info->AveragePPM = 0;
    return TRUE;
  });
}

BOOL WINAPI SetPrinterW(HANDLE hPrinter, DWORD Level, LPBYTE pPrinter, DWORD Command) {
  return ExportGuard(FALSE, [&]() -> BOOL {
    auto printer = platform::spooler::PrinterNameOf(hPrinter);
    if (!printer) return Fail(ERROR_INVALID_HANDLE);
    // Level 0 without a command asks for nothing and succeeds. Level 0 with a command falls to the
    // next check and is refused as an invalid level.
    if (Level == 0 && Command == 0) return TRUE;
    if (Level != 2) return Fail(ERROR_INVALID_LEVEL);
    if (!pPrinter) return Fail(ERROR_INVALID_PARAMETER);
    const auto* info = reinterpret_cast<const PRINTER_INFO_2W*>(pPrinter);
    // Renaming is not supported, as the name determines the registry key. A null name or the same
    // name in another case passes.
    if (info->pPrinterName && !platform::base::EqualsIgnoreCase(platform::base::View(info->pPrinterName), *printer)) {
      return Fail(ERROR_INVALID_PRINTER_NAME);
    }
    // The devmode is checked and copied before the key is opened, so a bad one fails the call with
    // nothing written.
    std::vector<BYTE> devmode;
    if (info->pDevMode) {
      auto copy = CopyCallerDevmode(info->pDevMode);
      if (!copy) return Fail(ERROR_INVALID_PARAMETER);
      devmode = std::move(*copy);
    }
    Key key;
    if (key.Open(HKEY_LOCAL_MACHINE, PrinterKeyPath(*printer), KEY_ALL_ACCESS) != ERROR_SUCCESS) {
      return Fail(ERROR_INVALID_PRINTER_NAME);
    }
    // A null string means "leave the stored value", while an empty string overwrites it.
    for (const auto& f : kStringFields)
      if (LPWSTR text = info->*(f.member)) platform::registry::WriteString(key.get(), f.valueName, platform::base::View(text));
    // Numbers have no such "unset" form and are always written. A caller changing one field should
    // therefore fill the structure from GetPrinterW first.
    for (const auto& f : kDwordFields) platform::registry::WriteDword(key.get(), f.valueName, info->*(f.member));
    // Without a devmode from the caller the stored one stays.
    if (!devmode.empty()) {
      LONG rc = platform::registry::WriteValue(key.get(), u"Default DevMode", REG_BINARY, devmode.data(), devmode.size());
      if (rc != ERROR_SUCCESS) return Fail(static_cast<DWORD>(rc));
    }
    return TRUE;
  });
}

namespace {

// Opens the driver data of a printer handle. A bad handle and a missing printer have their own
// codes, and other results concern the subkey alone, a distinction GetPrinterDataW depends on.
DWORD OpenDriverData(HANDLE hPrinter, REGSAM access, Key& data, std::u16string* printerName = nullptr,
                     std::u16string* portName = nullptr) {
  auto printer = platform::spooler::PrinterNameOf(hPrinter);
  if (!printer) return ERROR_INVALID_HANDLE;
  Key key;
  if (key.Open(HKEY_LOCAL_MACHINE, PrinterKeyPath(*printer), KEY_READ | access) != ERROR_SUCCESS)
    return ERROR_INVALID_PRINTER_NAME;
  // Both names are filled in before the subkey is opened, so they are available even when that
  // last step fails.
  if (printerName) *printerName = *printer;
  if (portName) *portName = ReadString(key.get(), u"Port");
  // Writers create the subkey if it is missing, while readers must not change the registry and
  // only try to open it.
  LONG rc = (access & KEY_SET_VALUE) ? data.Create(key.get(), u"PrinterDriverData", KEY_ALL_ACCESS)
                                     : data.Open(key.get(), u"PrinterDriverData", KEY_READ);
  return static_cast<DWORD>(rc);
}

// Reports type and full size even when the data does not fit. Ten bytes for a buffer of 4 give a
// needed size of 10 and ERROR_MORE_DATA, with nothing copied. Empty data succeeds even with a null
// buffer.
DWORD Answer(DWORD type, const std::vector<BYTE>& data, LPDWORD pType, LPBYTE pData, DWORD nSize,
             LPDWORD pcbNeeded) {
  *pcbNeeded = static_cast<DWORD>(data.size());
  if (pType) *pType = type;
  if (data.size() > nSize || (!pData && !data.empty())) return ERROR_MORE_DATA;
  if (!data.empty()) std::memcpy(pData, data.data(), data.size());
  return ERROR_SUCCESS;
}

}  // namespace

// Asks the reader set by SetPortDataReader first and falls back to the registry when it has no
// answer, so a live value from the printer takes precedence over a stored one.
DWORD WINAPI GetPrinterDataW(HANDLE hPrinter, LPWSTR pValueName, LPDWORD pType, LPBYTE pData, DWORD nSize,
                             LPDWORD pcbNeeded) {
  return ExportGuard<DWORD>(ERROR_NOT_ENOUGH_MEMORY, [&]() -> DWORD {
    if (!pcbNeeded) return ERROR_INVALID_PARAMETER;
    *pcbNeeded = 0;
    Key data;
    std::u16string printerName, portName;
    DWORD rc = OpenDriverData(hPrinter, 0, data, &printerName, &portName);
    // Only these two errors end the call here. If merely the driver data subkey is missing, the
    // reader may still know the value, so rc is looked at again after it was asked.
    if (rc == ERROR_INVALID_HANDLE || rc == ERROR_INVALID_PRINTER_NAME) return rc;
    std::u16string_view valueName = platform::base::View(pValueName);

    PortDataReader hook;
    {
      std::lock_guard<std::mutex> lock(hookMutex);
      // The reader is copied and then called without the lock, because it may talk to a printer
      // for a while and must not hold up SetPortDataReader.
      hook = Hook();
    }
    if (hook) {
      if (auto answer = hook(printerName, portName, valueName))
        return Answer(answer->type, answer->data, pType, pData, nSize, pcbNeeded);
    }
    if (rc != ERROR_SUCCESS) return ERROR_FILE_NOT_FOUND;
    auto value = platform::registry::ReadValue(data.get(), valueName);
    if (!value) return ERROR_FILE_NOT_FOUND;
    return Answer(value->type, value->data, pType, pData, nSize, pcbNeeded);
  }, kErrorAsResult);
}

DWORD WINAPI SetPrinterDataW(HANDLE hPrinter, LPWSTR pValueName, DWORD Type, LPBYTE pData, DWORD cbData) {
  return ExportGuard<DWORD>(ERROR_NOT_ENOUGH_MEMORY, [&]() -> DWORD {
    if (!pData && cbData != 0) return ERROR_INVALID_PARAMETER;
    Key data;
    DWORD rc = OpenDriverData(hPrinter, KEY_SET_VALUE, data);
    if (rc != ERROR_SUCCESS) return rc;
    // Gives RegSetValueExW a valid address when the caller passes null with a length of 0, so an
    // empty value can be stored.
    static const BYTE empty = 0;
    return static_cast<DWORD>(RegSetValueExW(data.get(), pValueName, 0, Type, pData ? pData : &empty, cbData));
  }, kErrorAsResult);
}

DWORD WINAPI DeletePrinterDataW(HANDLE hPrinter, LPWSTR pValueName) {
  return ExportGuard<DWORD>(ERROR_NOT_ENOUGH_MEMORY, [&]() -> DWORD {
    Key data;
    DWORD rc = OpenDriverData(hPrinter, KEY_SET_VALUE, data);
    if (rc != ERROR_SUCCESS) return rc;
    return static_cast<DWORD>(RegDeleteValueW(data.get(), pValueName));
  }, kErrorAsResult);
}

DWORD WINAPI EngGetPrinterData(HANDLE hPrinter, LPWSTR pValueName, LPDWORD pType, LPBYTE pData, DWORD cjSize,
                               LPDWORD pcjNeeded) {
  return ExportGuard<DWORD>(ERROR_NOT_ENOUGH_MEMORY, [&]() -> DWORD {
    DWORD rc = GetPrinterDataW(hPrinter, pValueName, pType, pData, cjSize, pcjNeeded);
    // Reports a failure both as the result and as the thread's last error. GetPrinterDataW's own
    // code hands it back only as the result.
    if (rc != ERROR_SUCCESS) SetLastError(rc);
    return rc;
  });
}

BOOL WINAPI EngGetPrinter(HANDLE hPrinter, DWORD dwLevel, LPBYTE pPrinter, DWORD cbBuf, LPDWORD pcbNeeded) {
  return ExportGuard(FALSE, [&]() -> BOOL {
    return GetPrinterW(hPrinter, dwLevel, pPrinter, cbBuf, pcbNeeded);
  });
}

BOOL WINAPI SetJobW(HANDLE hPrinter, DWORD JobId, DWORD Level, LPBYTE pJob, DWORD Command) {
  return ExportGuard(FALSE, [&]() -> BOOL {
    (void)pJob;
    if (!platform::spooler::PrinterNameOf(hPrinter)) return Fail(ERROR_INVALID_HANDLE);
    if (Level != 0) return Fail(ERROR_INVALID_LEVEL);
    // The range test relies on the job control codes being consecutive, from pause to last page
    // ejected. Job id 0 is not valid.
    if (JobId == 0 || Command < JOB_CONTROL_PAUSE || Command > JOB_CONTROL_LAST_PAGE_EJECTED) {
      return Fail(ERROR_INVALID_PARAMETER);
    }
    {
      std::lock_guard<std::mutex> lock(jobMutex);
      // Recorded before the cancel is attempted, so JobControls shows the request even when the
      // call then fails with ERROR_BUSY. The lock is released before CancelJob is called.
      JobTable()[JobId].push_back(Command);
    }
    // Cancelling or deleting a job that waits in the spool removes it; one
    // that is being sent is asked to stop at its sender's next write.
    if (Command == JOB_CONTROL_CANCEL || Command == JOB_CONTROL_DELETE) {
      DWORD rc = platform::spooler::CancelJob(JobId);
      // Only the busy case is passed on. With any other result the call still succeeds, as the
      // control has been recorded.
      if (rc == ERROR_BUSY) return Fail(ERROR_BUSY);
    }
    return TRUE;
  });
}
