// Printer drivers and print monitors as Windows keeps them in the registry,
// monitors loaded with InitializePrintMonitor, the port calls over every
// port monitor, the ports the spooler holds open, and printer-data reads
// through the printer's language monitor.
#include <cstring>
#include <list>
#include <map>
#include <memory>
#include <mutex>

#include "platform/include/host/export_guard.h"
#include "platform/include/host/files.h"
#include "platform/include/host/modules.h"
#include "platform/include/winreg.h"
#include "platform/include/host/registry.h"
#include "platform/spooler/spooler_internal.h"

using platform::base::Fail;

namespace platform::spooler {

namespace {

using platform::base::EqualsIgnoreCase;
using platform::base::View;
using platform::registry::Key;

std::u16string ReadText(HKEY key, std::u16string_view name) {
  return registry::ReadString(key, name).value_or(std::u16string());
}

// The monitor cache. Monitor functions are never called under this lock: a
// port monitor asks the spooler for EnumPortsW from inside AddPortEx.
std::recursive_mutex cacheMutex;
// The cache is a list because GetMonitor hands out pointers to its elements and open ports keep
// them too: adding a monitor never moves the others. The pointers last until CloseMonitors empties
// the list. The list itself is allocated once and never destroyed, so code that runs during static
// destruction can still use it.
std::list<internal::LoadedMonitor>& Loaded() {
  static auto* loaded = new std::list<internal::LoadedMonitor>;
  return *loaded;
}
std::map<std::u16string, LPMONITOREX>& BuiltIn() {
  static auto* builtIn = new std::map<std::u16string, LPMONITOREX>;
  return *builtIn;
}
// One port held open. The pair of port and languageMonitor is the lookup key in OpenPrinterPort.
// The entry owns ref.handle, which is closed only when ClosePortsNamed or CloseMonitors takes the
// entry out of the list.
struct OpenPortEntry {
  std::u16string port;
  std::u16string languageMonitor;
  internal::PortRef ref;
  const internal::LoadedMonitor* portMonitor = nullptr;
  // Null when the port was opened directly through its port monitor.
  const internal::LoadedMonitor* viaMonitor = nullptr;
};
std::list<OpenPortEntry>& OpenPorts() {
  static auto* ports = new std::list<OpenPortEntry>;
  return *ports;
}

// Either way of opening is enough here. OpenPrinterPort later insists on pfnOpenPortEx for a
// language monitor and on pfnOpenPort for a port opened directly.
bool UsableTable(const MONITOR& m) { return m.pfnOpenPort || m.pfnOpenPortEx; }

// The monitors registered in the registry, the local port monitor first.
std::vector<std::u16string> AllMonitorNames() {
  std::vector<std::u16string> names = {kLocalPortMonitor};
  {
    // The lock covers only the walk over the built-in table. The registry is read after it is
    // released.
    std::lock_guard lock(cacheMutex);
    for (const auto& [name, table] : BuiltIn()) names.push_back(name);
  }
  Key monitors;
  if (monitors.Open(HKEY_LOCAL_MACHINE, kMonitorsKey) == ERROR_SUCCESS) {
    for (const std::u16string& name : registry::SubKeyNames(monitors.get())) {
      bool seen = false;
      // A registry key that differs from a collected name only in case is the same monitor to
      // GetMonitor, so it is left out here. Otherwise its ports would be listed twice.
      for (const auto& n : names) seen = seen || EqualsIgnoreCase(n, name);
      if (!seen) names.push_back(name);
    }
  }
  return names;
}

// Port monitors only: a language monitor lists no ports.
std::vector<const internal::LoadedMonitor*> PortMonitors() {
  std::vector<const internal::LoadedMonitor*> out;
  for (const std::u16string& name : AllMonitorNames()) {
    DWORD error = 0;
    // Listing has a side effect: each registered monitor that is not cached yet gets loaded here.
    // One that fails to load is skipped and its error dropped, so a broken monitor does not hide
    // the ports of the others.
    const internal::LoadedMonitor* m = internal::GetMonitor(name, &error);
    if (m && m->table.pfnEnumPorts) out.push_back(m);
  }
  return out;
}

// Asks the monitor afresh on each call, so ports added or deleted meanwhile show up without any
// cache to refresh. The first call passes no buffer and only learns the size, the second one fills
// it.
std::vector<std::u16string> PortNamesOf(const internal::LoadedMonitor& m) {
  std::vector<std::u16string> names;
  DWORD needed = 0, count = 0;
  // Success without a buffer means that there was nothing to return, so both that and a needed
  // size of 0 give an empty list.
  if (m.table.pfnEnumPorts(nullptr, 1, nullptr, 0, &needed, &count) || needed == 0) return names;
  std::vector<BYTE> buffer(needed);
  // If the list grew between the two calls, the buffer is too small, the monitor fails and the
  // result is empty rather than partial.
  if (!m.table.pfnEnumPorts(nullptr, 1, buffer.data(), needed, &needed, &count)) return names;
  // The count comes from the monitor, so the buffer size bounds the loop as well. With 8-byte
  // records, a 20-byte buffer and a count of 3, records 0 and 1 are read and the third, which
  // would end at byte 24, is not.
  for (DWORD i = 0; i < count && (i + 1) * sizeof(PORT_INFO_1W) <= buffer.size(); ++i) {
    PORT_INFO_1W info;
    std::memcpy(&info, buffer.data() + i * sizeof info, sizeof info);
    // pName points into the local buffer, so the text has to be copied before the function
    // returns.
    if (info.pName) names.emplace_back(View(info.pName));
  }
  return names;
}

}  // namespace

// ---- drivers ----------------------------------------------------------------

DWORD AddPrinterDriver(const DriverSpec& entry) {
  // The name becomes one registry key component. A backslash in it would create a nested key,
  // which PrinterDriverNames would not list under the full name.
  if (entry.name.empty() || entry.name.find(u'\\') != std::u16string::npos || entry.driverFile.empty())
    return ERROR_INVALID_PARAMETER;
  Key key;
  LONG rc = key.Create(HKEY_LOCAL_MACHINE, std::u16string(kDriversKey) + u"\\" + entry.name, KEY_ALL_ACCESS);
  if (rc != ERROR_SUCCESS) return static_cast<DWORD>(rc);
  registry::WriteString(key.get(), u"Driver", entry.driverFile);
  registry::WriteString(key.get(), u"Configuration File", entry.configFile);
  registry::WriteString(key.get(), u"Data File", entry.dataFile);
  registry::WriteString(key.get(), u"Help File", entry.helpFile);
  registry::WriteString(key.get(), u"Monitor", entry.monitor);
  registry::WriteString(key.get(), u"Datatype", u"RAW");
  registry::WriteDword(key.get(), u"Version", 2);
  // Builds the REG_MULTI_SZ layout: each name with its own NUL, then one more NUL to end the list.
  // The files a.dll and b.dll give 6 + 6 + 1 = 13 characters, written as 26 bytes. No files give a
  // single NUL.
  std::u16string multi;
  for (const auto& f : entry.dependentFiles) multi += f + u'\0';
  multi += u'\0';
  return static_cast<DWORD>(registry::WriteValue(key.get(), u"Dependent Files", REG_MULTI_SZ, multi.data(),
                                                 multi.size() * sizeof(char16_t)));
}

// Returns nothing when the driver's key is missing. A value missing inside an existing key reads
// as an empty string instead, so callers have to check the fields they depend on.
std::optional<DriverSpec> FindPrinterDriver(std::u16string_view name) {
  if (name.empty() || name.find(u'\\') != std::u16string_view::npos) return std::nullopt;
  Key key;
  if (key.Open(HKEY_LOCAL_MACHINE, std::u16string(kDriversKey) + u"\\" + std::u16string(name)) != ERROR_SUCCESS)
    return std::nullopt;
  DriverSpec entry;
  entry.name = name;
  entry.driverFile = ReadText(key.get(), u"Driver");
  entry.configFile = ReadText(key.get(), u"Configuration File");
  entry.dataFile = ReadText(key.get(), u"Data File");
  entry.helpFile = ReadText(key.get(), u"Help File");
  entry.monitor = ReadText(key.get(), u"Monitor");
  if (auto v = registry::ReadValue(key.get(), u"Dependent Files"); v && v->type == REG_MULTI_SZ) {
    // The registry returns bytes, so the length is halved to get characters. An odd last byte is
    // dropped.
    std::u16string all(reinterpret_cast<const char16_t*>(v->data.data()), v->data.size() / 2);
    size_t at = 0;
    // Stops at the empty string that ends the list or at the end of the data. For "a", NUL, "b",
    // NUL, NUL the names start at 0 and 2, and the loop ends at index 4.
    while (at < all.size() && all[at] != 0) {
      size_t end = all.find(u'\0', at);
      // Data without a final NUL still yields its last name. The next start then lies past the
      // end, which stops the loop.
      if (end == std::u16string::npos) end = all.size();
      entry.dependentFiles.push_back(all.substr(at, end - at));
      at = end + 1;
    }
  }
  return entry;
}

std::vector<std::u16string> PrinterDriverNames() {
  Key key;
  if (key.Open(HKEY_LOCAL_MACHINE, kDriversKey) != ERROR_SUCCESS) return {};
  return registry::SubKeyNames(key.get());
}

// ---- monitors ---------------------------------------------------------------

DWORD AddMonitor(std::u16string_view name, std::u16string_view driverFile) {
  if (name.empty() || name.find(u'\\') != std::u16string_view::npos || driverFile.empty())
    return ERROR_INVALID_PARAMETER;
  // The local port monitor is provided by the spooler itself and GetMonitor answers its name
  // before it looks at the registry, so a key of that name would have no effect.
  if (EqualsIgnoreCase(name, kLocalPortMonitor)) return ERROR_PRINT_MONITOR_ALREADY_INSTALLED;
  Key key;
  LONG rc = key.Create(HKEY_LOCAL_MACHINE, std::u16string(kMonitorsKey) + u"\\" + std::u16string(name),
                       KEY_ALL_ACCESS);
  if (rc != ERROR_SUCCESS) return static_cast<DWORD>(rc);
  return static_cast<DWORD>(registry::WriteString(key.get(), u"Driver", driverFile));
}

std::vector<std::u16string> MonitorNames() { return AllMonitorNames(); }

// A null table removes the name. The map compares names exactly, so removal needs the spelling
// used at registration, while GetMonitor ignores case. A monitor that is already cached keeps its
// copied table until CloseMonitors.
void RegisterBuiltInMonitor(std::u16string name, LPMONITOREX table) {
  std::lock_guard lock(cacheMutex);
  if (table)
    BuiltIn()[std::move(name)] = table;
  else
    BuiltIn().erase(name);
}

void internal::ClosePortsNamed(std::u16string_view port) {
  // Matching entries are moved here under the lock and closed after it is released, because
  // pfnClosePort is monitor code and may call back into the spooler.
  std::list<OpenPortEntry> closing;
  {
    std::lock_guard lock(cacheMutex);
    auto& open = OpenPorts();
    for (auto it = open.begin(); it != open.end();) {
      // Splicing moves the node into the other list, where incrementing its iterator would walk
      // that list instead. The successor is therefore taken first.
      auto next = std::next(it);
      if (EqualsIgnoreCase(it->port, port)) closing.splice(closing.end(), open, it);
      it = next;
    }
  }
  for (auto& p : closing)
    if (p.ref.table && p.ref.table->pfnClosePort) p.ref.table->pfnClosePort(p.ref.handle);
}

// Empties both lists under the lock and does the slow work on local copies. Every LoadedMonitor
// pointer and PortRef given out before is invalid afterwards. The next GetMonitor call starts with
// an empty cache and loads again.
void CloseMonitors() {
  std::list<OpenPortEntry> ports;
  std::list<internal::LoadedMonitor> loaded;
  {
    std::lock_guard lock(cacheMutex);
    ports.swap(OpenPorts());
    // A swap keeps the list nodes where they are, so the table pointers inside the swapped ports
    // stay valid until this function returns.
    loaded.swap(Loaded());
  }
  // Ports go before modules: pfnClosePort lives in a monitor's library and must still be mapped
  // when it is called.
  for (auto& p : ports)
    if (p.ref.table && p.ref.table->pfnClosePort) p.ref.table->pfnClosePort(p.ref.handle);
  // The local and built-in monitors have no module, so there is nothing to free for them.
  for (auto& m : loaded)
    if (m.module) FreeLibrary(m.module);
}

namespace internal {

// Finds a monitor by name, ignoring case, and loads it on first use. The order is cache, local
// port monitor, built-in monitors, registry. On failure it returns null and sets *error. On
// success *error is left as it was. Failures are not cached, so the next call tries again.
const LoadedMonitor* GetMonitor(std::u16string_view name, DWORD* error) {
  RegisterRouter();
  std::lock_guard lock(cacheMutex);
  // The lock is held from this search to the push_back, so two threads asking for the same name
  // cannot both load it.
  for (const LoadedMonitor& m : Loaded())
    if (EqualsIgnoreCase(m.name, name)) return &m;
  LoadedMonitor entry;
  entry.name = name;
  if (EqualsIgnoreCase(name, kLocalPortMonitor)) {
    // Stores the canonical spelling instead of the caller's, since EnumPortsW reports this name as
    // the port's monitor.
    entry.name = kLocalPortMonitor;
    entry.table = LocalPortTable();
    Loaded().push_back(entry);
    return &Loaded().back();
  }
  for (const auto& [builtInName, table] : BuiltIn()) {
    if (EqualsIgnoreCase(builtInName, name)) {
      // The function table is copied, so later calls do not go through the registered pointer.
      entry.table = table->Monitor;
      Loaded().push_back(entry);
      return &Loaded().back();
    }
  }
  const std::u16string root = std::u16string(kMonitorsKey) + u"\\" + std::u16string(name);
  Key key;
  if (name.empty() || name.find(u'\\') != std::u16string_view::npos ||
      key.Open(HKEY_LOCAL_MACHINE, root) != ERROR_SUCCESS) {
    *error = ERROR_UNKNOWN_PRINTER_MONITOR;
    return nullptr;
  }
  std::u16string file = ReadText(key.get(), u"Driver");
  key.reset();
  // The value must be a bare file name, because it is appended to the system directory. A path
  // separator would let it lead elsewhere.
  if (file.empty() || file.find(u'\\') != std::u16string::npos || file.find(u'/') != std::u16string::npos) {
    *error = ERROR_INVALID_PRINT_MONITOR;
    return nullptr;
  }
  HMODULE module = LoadLibraryW((files::SystemDirectory() + u"\\" + file).c_str());
  if (!module) {
    *error = GetLastError() ? GetLastError() : ERROR_MOD_NOT_FOUND;
    return nullptr;
  }
  // The entry point receives the monitor's own registry path, which is why root is kept after the
  // key has been closed.
  auto init = reinterpret_cast<PFN_InitializePrintMonitor>(GetProcAddress(module, "InitializePrintMonitor"));
  // This runs while cacheMutex is held. The mutex is recursive, so a monitor that calls back into
  // the spooler on this thread can take it again.
  LPMONITOREX table = init ? init(const_cast<LPWSTR>(root.c_str())) : nullptr;
  // The size is checked before the table is used, so a structure shorter than the smallest known
  // layout is refused. So is a table with no way to open a port.
  if (!table || table->dwMonitorSize < MONITOREX_SIZE_32BIT || !UsableTable(table->Monitor)) {
    *error = init && !table && GetLastError() ? GetLastError() : ERROR_INVALID_PRINT_MONITOR;
    // The error is picked before this call, since FreeLibrary may change the thread's last error.
    FreeLibrary(module);
    return nullptr;
  }
  entry.module = module;
  entry.table = table->Monitor;
  Loaded().push_back(entry);
  return &Loaded().back();
}

// Asks the port monitors in the order of AllMonitorNames and returns the first that lists the
// port. If two monitors list the same name, the local port monitor wins. Each lookup enumerates
// again, so a port counts as known only while its monitor reports it.
const LoadedMonitor* MonitorOfPort(std::u16string_view portName) {
  for (const LoadedMonitor* m : PortMonitors())
    for (const std::u16string& p : PortNamesOf(*m))
      if (EqualsIgnoreCase(p, portName)) return m;
  return nullptr;
}

// Follows printer to driver to the driver's Monitor value. An empty result covers an unknown
// printer, a missing driver and a driver without a language monitor alike. *portName is written
// only when the printer's key could be opened.
std::u16string LanguageMonitorOf(std::u16string_view printerName, std::u16string* portName) {
  Key key;
  if (key.Open(HKEY_LOCAL_MACHINE, PrinterKeyPath(printerName)) != ERROR_SUCCESS) return {};
  if (portName) *portName = ReadText(key.get(), u"Port");
  auto driver = FindPrinterDriver(ReadText(key.get(), u"Printer Driver"));
  return driver ? driver->monitor : std::u16string();
}

// Returns the shared handle for a port, opening it on first use. The open-port list keeps
// ownership: a caller that closed the handle would leave a dead one for the next user.
std::optional<PortRef> OpenPrinterPort(std::u16string_view printerName, std::u16string_view portName,
                                       std::u16string_view languageMonitor, DWORD* error) {
  {
    std::lock_guard lock(cacheMutex);
    // The printer is not part of the key. Two printers on the same port with the same language
    // monitor share one handle, opened under the name of whichever came first.
    for (const OpenPortEntry& p : OpenPorts())
      if (EqualsIgnoreCase(p.port, portName) && EqualsIgnoreCase(p.languageMonitor, languageMonitor)) return p.ref;
  }
  const LoadedMonitor* portMonitor = MonitorOfPort(portName);
  if (!portMonitor) {
    *error = ERROR_UNKNOWN_PORT;
    return std::nullopt;
  }
  const LoadedMonitor* via = nullptr;
  if (!languageMonitor.empty()) {
    via = GetMonitor(languageMonitor, error);
    if (!via) return std::nullopt;
    // A language monitor works on top of a port monitor, and only pfnOpenPortEx takes the table of
    // the monitor below it.
    if (!via->table.pfnOpenPortEx) {
      *error = ERROR_INVALID_PRINT_MONITOR;
      return std::nullopt;
    }
  }
  // The monitor functions take writable, NUL-terminated strings, which a view does not promise.
  std::u16string port(portName), printer(printerName);
  PortRef ref;
  // The language monitor gets a copy of the port monitor's table, so whatever it writes there does
  // not reach the cached entry.
  MONITOR portTable = portMonitor->table;
  BOOL ok = via ? via->table.pfnOpenPortEx(port.data(), printer.data(), &ref.handle, &portTable)
                : (portMonitor->table.pfnOpenPort ? portMonitor->table.pfnOpenPort(port.data(), &ref.handle) : FALSE);
  if (!ok) {
    *error = GetLastError() ? GetLastError() : ERROR_NOT_READY;
    return std::nullopt;
  }
  // The table has to match the monitor that issued the handle. With a language monitor, reads,
  // writes and the close go through it and not to the port monitor directly.
  ref.table = via ? &via->table : &portMonitor->table;
  ref.languageMonitor = via != nullptr;
  std::lock_guard lock(cacheMutex);
  OpenPorts().push_back({port, std::u16string(languageMonitor), ref, portMonitor, via});
  return ref;
}

}  // namespace internal

namespace {

// What type a value answered by the language monitor has: the printer data
// catalogue's type for the values the monitor learns in binary form and for
// the refresh request, else the stored value's when that is a text or a
// number (a cleared value is kept as empty binary data), else a text.
DWORD AnsweredType(std::u16string_view printerName, std::u16string_view valueName) {
  if (EqualsIgnoreCase(valueName, u"UILMRefreshRegistryString")) return REG_DWORD;
  for (const char16_t* binary : {u"ORV Fonts", u"ORV Raster Stamps", u"ORV Finisher"})
    if (EqualsIgnoreCase(valueName, binary)) return REG_BINARY;
  Key data;
  // A stored value of any other type, such as REG_BINARY, falls through to REG_SZ, just like a
  // value that is not stored at all.
  if (data.Open(HKEY_LOCAL_MACHINE, PrinterKeyPath(printerName) + u"\\PrinterDriverData") == ERROR_SUCCESS)
    if (auto v = registry::ReadValue(data.get(), valueName))
      if (v->type == REG_SZ || v->type == REG_EXPAND_SZ || v->type == REG_DWORD || v->type == REG_MULTI_SZ)
        return v->type;
  return REG_SZ;
}

// The reader that GetPrinterDataW tries first. No result means that the monitor has no answer, and
// the caller then falls back to the stored registry value.
std::optional<PortDataAnswer> AskLanguageMonitor(std::u16string_view printerName, std::u16string_view portName,
                                                 std::u16string_view valueName) {
  std::u16string port;
  std::u16string monitor = internal::LanguageMonitorOf(printerName, &port);
  // A file port has nothing to ask.
  if (monitor.empty() || portName.empty() || EqualsIgnoreCase(portName, kFilePort)) return std::nullopt;
  DWORD error = 0;
  auto ref = internal::OpenPrinterPort(printerName, portName, monitor, &error);
  if (!ref || !ref->languageMonitor || !ref->table->pfnGetPrinterDataFromPort) return std::nullopt;
  std::u16string name(valueName);
  // The vector starts zeroed. The refresh branch below relies on this: if the monitor fails
  // without writing a code, the first four bytes read as 0.
  std::vector<BYTE> out(16384);
  DWORD returned = 0;
  if (!ref->table->pfnGetPrinterDataFromPort(ref->handle, 0, name.data(), nullptr, 0,
                                             reinterpret_cast<LPWSTR>(out.data()), static_cast<DWORD>(out.size()),
                                             &returned)) {
    // The refresh request always gives its code: 0 when the printer did not answer.
    if (!EqualsIgnoreCase(valueName, u"UILMRefreshRegistryString")) return std::nullopt;
    DWORD code = 0;
    std::memcpy(&code, out.data(), sizeof code);
    return PortDataAnswer{REG_DWORD, std::vector<BYTE>(out.begin(), out.begin() + sizeof code)};
  }
  DWORD type = AnsweredType(printerName, valueName);
  // A number is four bytes whatever length the monitor reported.
  if (type == REG_DWORD) returned = sizeof(DWORD);
  // The reported length is capped at the buffer's 16384 bytes, so the resize below can only
  // shorten the data.
  returned = std::min<DWORD>(returned, static_cast<DWORD>(out.size()));
  out.resize(returned);
  if (type == REG_SZ || type == REG_EXPAND_SZ) {
    // Texts are kept without their NUL.
    size_t chars = out.size() / 2;
    const auto* text = reinterpret_cast<const char16_t*>(out.data());
    // Keeps the text up to the first NUL. Ten bytes holding "ab" and three NULs become 4 bytes.
    // REG_MULTI_SZ does not come here, as its inner NULs separate the strings.
    size_t length = 0;
    while (length < chars && text[length] != 0) ++length;
    out.resize(length * 2);
  }
  return PortDataAnswer{type, std::move(out)};
}

}  // namespace

// Until this has run, GetPrinterDataW does not ask the language monitor unless another reader was
// set.
void UseLanguageMonitorForPrinterData() { SetPortDataReader(AskLanguageMonitor); }

}  // namespace platform::spooler

using namespace platform::spooler;
using platform::base::EqualsIgnoreCase;
using platform::base::View;

// Fills the buffer with all records first and the strings behind them. Callers ask twice: a short
// or null buffer fails with ERROR_INSUFFICIENT_BUFFER, after the needed size has been stored.
BOOL WINAPI EnumPortsW(LPWSTR, DWORD Level, LPBYTE pPorts, DWORD cbBuf, LPDWORD pcbNeeded, LPDWORD pcReturned) {
  return ExportGuard(FALSE, [&]() -> BOOL {
    if (Level != 1 && Level != 2) return Fail(ERROR_INVALID_LEVEL);
    if (!pcbNeeded || !pcReturned) return Fail(ERROR_INVALID_PARAMETER);
    *pcReturned = 0;
    struct Port {
      std::u16string name, monitor;
    };
    // Collected once and used both for the size and for the filling, so a port added meanwhile
    // cannot overrun the size computed below.
    std::vector<Port> ports;
    for (const internal::LoadedMonitor* m : PortMonitors())
      for (std::u16string& p : PortNamesOf(*m)) ports.push_back({std::move(p), m->name});
    const size_t record = Level == 1 ? sizeof(PORT_INFO_1W) : sizeof(PORT_INFO_2W);
    // For one port "LPT1:" at level 1 in a 64-bit build this is 8 bytes of record and 12 of text,
    // so 20. At level 2 with a monitor name of 10 characters it is 32 + 12 + 2 * 22 = 88.
    size_t needed = ports.size() * record;
    for (const Port& p : ports) {
      needed += (p.name.size() + 1) * 2;
      if (Level == 2) needed += (p.monitor.size() + 1) * 2 * 2;  // the monitor's name serves as description
    }
    *pcbNeeded = static_cast<DWORD>(needed);
    if (!pPorts || cbBuf < needed) return Fail(ERROR_INSUFFICIENT_BUFFER);
    BYTE* strings = pPorts + ports.size() * record;
    // Copies a string with its NUL to the next free place, moves that place on and returns where
    // the copy starts. The calls below must place the same strings that were counted in needed.
    auto place = [&](const std::u16string& s) {
      auto* at = reinterpret_cast<LPWSTR>(strings);
      std::memcpy(strings, s.c_str(), (s.size() + 1) * 2);
      strings += (s.size() + 1) * 2;
      return at;
    };
    for (size_t i = 0; i < ports.size(); ++i) {
      if (Level == 1) {
        PORT_INFO_1W info{place(ports[i].name)};
        std::memcpy(pPorts + i * record, &info, sizeof info);
      } else {
        PORT_INFO_2W info{};
        info.pPortName = place(ports[i].name);
        info.pMonitorName = place(ports[i].monitor);
        info.pDescription = place(ports[i].monitor);
        info.fPortType = PORT_TYPE_WRITE;
        std::memcpy(pPorts + i * record, &info, sizeof info);
      }
    }
    *pcReturned = static_cast<DWORD>(ports.size());
    return TRUE;
  });
}

BOOL WINAPI AddPortExW(LPWSTR pName, DWORD Level, LPBYTE lpBuffer, LPWSTR lpMonitorName) {
  return ExportGuard(FALSE, [&]() -> BOOL {
    // A port's name (its host) goes into listings and records one per line.
    if (Level == 1 && lpBuffer != nullptr &&
        platform::base::HasControlCharacter(View(reinterpret_cast<const PORT_INFO_1W*>(lpBuffer)->pName)))
      return Fail(ERROR_INVALID_NAME);
    DWORD error = 0;
    // The monitor is looked up by its own name, because the port does not exist yet and
    // MonitorOfPort could not find it.
    const internal::LoadedMonitor* m = internal::GetMonitor(View(lpMonitorName), &error);
    if (!m) return Fail(error);
    if (!m->table.pfnAddPortEx) return Fail(ERROR_INVALID_PRINT_MONITOR);
    return m->table.pfnAddPortEx(pName, Level, lpBuffer, lpMonitorName);
  });
}

// Shows the port monitor's configuration dialog for the port.
BOOL WINAPI ConfigurePortW(LPWSTR pName, HWND hWnd, LPWSTR pPortName) {
  return ExportGuard(FALSE, [&]() -> BOOL {
    const internal::LoadedMonitor* m = internal::MonitorOfPort(View(pPortName));
    if (!m) return Fail(ERROR_UNKNOWN_PORT);
    if (!m->table.pfnConfigurePort) return Fail(ERROR_NOT_SUPPORTED);
    return m->table.pfnConfigurePort(pName, hWnd, pPortName);
  });
}

BOOL WINAPI DeletePortW(LPWSTR pName, HWND hWnd, LPWSTR pPortName) {
  return ExportGuard(FALSE, [&]() -> BOOL {
    // The lookup comes first because it works only while the monitor still lists the port.
    const internal::LoadedMonitor* m = internal::MonitorOfPort(View(pPortName));
    if (!m) return Fail(ERROR_UNKNOWN_PORT);
    if (!m->table.pfnDeletePort) return Fail(ERROR_NOT_SUPPORTED);
    // The spooler's handles are closed before the monitor deletes the port, so none outlives it.
    // If the deletion then fails, the port is merely closed, and OpenPrinterPort opens it again on
    // the next use.
    internal::ClosePortsNamed(View(pPortName));
    return m->table.pfnDeletePort(pName, hWnd, pPortName);
  });
}
