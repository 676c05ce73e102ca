/*
 * Keeps a list of TCP/IP printer ports in memory and mirrors each one in a registry key below the
 * monitor's own key. Initialize must come first, since it loads the texts that names and key paths
 * are built from and creates the lock; InitializeMonitor then fills the list from the registry.
 * Adding a port appends a node and writes its values, opening one attaches a link filled from
 * those values, and closing drops the link again. The node's address serves as the handle, so a
 * port deleted while open moves to a second table and lives there until it is closed.
 */
#include "sockmon/port_monitor.h"

#include <cstring>
#include <vector>

#include "platform/include/libloaderapi.h"
#include "platform/include/winreg.h"
#include "platform/include/winspool.h"
#include "platform/include/winuser.h"
#include "platform/include/host/base.h"
#include "platform/include/host/export_guard.h"
#include "platform/include/host/modules.h"
#include "platform/include/host/registry.h"
#include "sockmeng/resource.h"

namespace orv::sockmon {

using platform::base::CriticalSectionLock;
using platform::base::EqualsIgnoreCase;
using platform::base::Fail;
using platform::base::View;
using platform::registry::Key;

namespace {

// 255 units: the address field holds 256 and the last one is kept for the NUL.
constexpr size_t kMaxAddress = kAddressLength - 1;

std::u16string_view Cut(std::u16string_view text, size_t max) { return text.substr(0, std::min(text.size(), max)); }

// The field must have room for kAddressLength units. A longer address is cut to 255 units, so the
// NUL lands at index 255 at the latest.
void CopyAddress(WCHAR* field, std::u16string_view address) {
  std::u16string_view cut = Cut(address, kMaxAddress);
  std::memcpy(field, cut.data(), cut.size() * sizeof(WCHAR));
  field[cut.size()] = 0;
}

// A port name becomes a registry key below the monitor's key: it must stay
// one key, so a backslash (or an empty name) is refused.
bool UsablePortName(std::u16string_view name) { return !name.empty() && name.find(u'\\') == std::u16string_view::npos; }

}  // namespace

// ---- texts, help, language ------------------------------------------------------------

std::u16string_view LanguageAbbreviation(WORD primaryLanguage) {
  struct Entry {
    WORD id;
    const char16_t* abbreviation;
  };
  static constexpr Entry kTable[] = {
      {1, u"ARB"},  {2, u"BUL"},  {3, u"CAT"},  {4, u"CHI"},  {5, u"CSY"},  {6, u"DAN"},  {7, u"GER"},
      {8, u"ELL"},  {9, u"ENG"},  {10, u"SPA"}, {11, u"FIN"}, {12, u"FRE"}, {13, u"HBR"}, {14, u"HUN"},
      {15, u"ISL"}, {16, u"ITA"}, {17, u"JPN"}, {18, u"KOR"}, {19, u"NLD"}, {20, u"NOR"}, {21, u"PLK"},
      {22, u"PRT"}, {24, u"ROM"}, {25, u"RUS"}, {26, u"HRV"}, {27, u"SKY"}, {28, u"ALB"}, {29, u"SVE"},
      {30, u"THI"}, {31, u"TRK"}, {33, u"IDO"}, {35, u"BRU"}, {36, u"SLO"}, {37, u"EST"}, {38, u"LAT"},
      {39, u"LIT"}, {41, u"FAR"}, {42, u"VIT"}, {45, u"BSQ"}, {54, u"AFR"}, {56, u"FAE"},
  };
  // Identifiers without an entry, such as 23, give an empty view, and the module name then becomes
  // plain SOCKM.DLL.
  for (const Entry& e : kTable)
    if (e.id == primaryLanguage) return e.abbreviation;
  return {};
}

// The low ten bits of a language identifier are its primary language, so sublanguages share one
// module: 1033 is 0x409, masked to 9, which gives ENG and SOCKMENG.DLL.
std::u16string ResourceModuleName(LANGID language) {
  return u"SOCKM" + std::u16string(LanguageAbbreviation(language & 0x3ff)) + u".DLL";
}

// The folder keeps its trailing slash, and a path without one gives an empty folder. A stem of
// SOCKMENG.DLL is cut at its last dot to SOCKMENG; with no dot, find_last_of returns npos and
// substr keeps the whole stem.
std::u16string HelpFilePath(std::u16string_view modulePath, std::u16string_view stem) {
  size_t slash = modulePath.find_last_of(u"\\/");
  std::u16string folder(slash == std::u16string_view::npos ? std::u16string_view() : modulePath.substr(0, slash + 1));
  size_t dot = stem.find_last_of(u'.');
  return folder + std::u16string(stem.substr(0, dot)) + u".HLP";
}

// The views need not end in a NUL but MessageBoxW requires one, hence the two string copies.
void ShowMessage(std::u16string_view caption, std::u16string_view text, UINT type) {
  std::u16string captionText(caption), messageText(text);
  MessageBoxW(nullptr, messageText.c_str(), captionText.c_str(), MB_OK | type);
}

// With a buffer size of 0, LoadStringW stores a pointer to the resource itself and returns the
// length. That text is not NUL-terminated, so the string is built from pointer and length. A text
// that can't be found comes back empty.
std::u16string PortMonitor::Text(UINT id) const {
  LPCWSTR text = nullptr;
  int length = LoadStringW(resources, id, reinterpret_cast<LPWSTR>(&text), 0);
  if (length <= 0 || text == nullptr) return {};
  return std::u16string(text, static_cast<size_t>(length));
}

// No separator is put between the first two parts, so the text behind monitorsKey has to end in a
// backslash.
std::u16string PortMonitor::PortKeyPath(std::u16string_view portName) const {
  return monitorsKey + monitorName + u"\\" + std::u16string(portName);
}

// ---- life cycle ---------------------------------------------------------------------------

PortMonitor::~PortMonitor() { Terminate(); }

// Must run before any call that takes the lock. A repeated call loads the texts again but leaves
// the existing lock alone, because a critical section must not be initialized twice.
BOOL PortMonitor::Initialize(HINSTANCE resourceModule) {
  resources = resourceModule;
  monitorName = Text(IDS_MONITOR_NAME);
  portDescription = Text(IDS_PORT_DESCRIPTION);
  monitorsKey = Text(IDS_MONITORS_KEY);
  portNameFormat = Text(IDS_PORT_NAME_FORMAT);
  if (!lockReady) {
    InitializeCriticalSection(&lock);
    lockReady = true;
  }
  return TRUE;
}

// Does nothing without a lock, so the destructor may follow an explicit call. The inner block
// makes the guard leave the critical section before it is deleted.
void PortMonitor::Terminate() {
  if (!lockReady) return;
  {
    CriticalSectionLock guard(lock);
    // Each port closes the printer of its job and its connection.
    portNodes.Clear();
    detached.Clear();
  }
  DeleteCriticalSection(&lock);
  lockReady = false;
}

BOOL PortMonitor::InitializeMonitor(LPCWSTR registryRoot) {
  CriticalSectionLock guard(lock);
  Key root;
  // A root key that can't be opened still counts as success: the monitor starts with an empty
  // list.
  if (root.Open(HKEY_LOCAL_MACHINE, View(registryRoot)) != ERROR_SUCCESS) return TRUE;
  for (DWORD index = 0;; ++index) {
    WCHAR name[1024];
    // RegEnumKeyExW overwrites the length with that of the name found, so it is set back to the
    // full buffer size in each round.
    DWORD length = static_cast<DWORD>(std::size(name));
    LONG r = RegEnumKeyExW(root.get(), index, name, &length, nullptr, nullptr, nullptr, nullptr);
    if (r == ERROR_MORE_DATA) continue;  // no port name is that long; skip it
    if (r != ERROR_SUCCESS) break;
    std::u16string_view portName(name, length);
    // A second start in one process must not list every port twice.
    if (UsablePortName(portName) && FindLocked(portName) == nullptr) AppendLocked(portName);
  }
  return TRUE;
}

// ---- the port list --------------------------------------------------------------------------

PORTNODE* PortMonitor::FindLocked(std::u16string_view name) const {
  return portNodes.FindIf([&](const PORTNODE& node) { return EqualsIgnoreCase(node.name, name); });
}

// The lock must be held. Running out of memory becomes nullptr here, so callers can report it as
// an ordinary error code.
PORTNODE* PortMonitor::AppendLocked(std::u16string_view name) {
  try {
    auto node = std::make_unique<PORTNODE>();
    node->name = name;
    return portNodes.Add(std::move(node));
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

// Searches the deleted but still open ports as well, so their handles go on working. A node
// without a link is not open and its address is refused like an unknown handle. Taking the lock
// again under ClosePort is fine, as a critical section may be re-entered by its owner.
PORTNODE* PortMonitor::PortOf(HANDLE handle) {
  CriticalSectionLock guard(lock);
  for (const PortTable* table : {&portNodes, &detached})
    if (PORTNODE* node = table->Find(handle); node != nullptr && node->link) return node;
  SetLastError(ERROR_INVALID_HANDLE);
  return nullptr;
}

// ---- registry values ------------------------------------------------------------------------

bool PortMonitor::ReadPortConfig(std::u16string_view portName, PortConfig* config) const {
  Key key;
  if (key.Open(HKEY_LOCAL_MACHINE, PortKeyPath(portName)) != ERROR_SUCCESS) return false;
  // "Address" is kept without its NUL; a longer value than a host name can
  // be is left unread, as is a value of the wrong type.
  WCHAR address[kAddressLength] = {};
  // Offers 510 of the 512 bytes, so the last unit stays zero even when the stored text has no NUL.
  // A longer value fails with ERROR_MORE_DATA and is passed over.
  DWORD type = 0, size = sizeof address - sizeof(WCHAR);
  if (RegQueryValueExW(key.get(), u"Address", nullptr, &type, reinterpret_cast<LPBYTE>(address), &size) ==
          ERROR_SUCCESS &&
      (type == REG_SZ || type == REG_EXPAND_SZ)) {
    config->address.assign(platform::base::FieldView(address, size / sizeof(WCHAR)));
  }
  for (auto [name, field] : {std::pair{u"Port", &config->port}, std::pair{u"Timeout", &config->timeout}}) {
    DWORD value = 0;
    // The previous query stored its own byte count in size, so it has to be set again for every
    // value.
    size = sizeof value;
    if (RegQueryValueExW(key.get(), name, nullptr, &type, reinterpret_cast<LPBYTE>(&value), &size) ==
            ERROR_SUCCESS &&
        type == REG_DWORD && size == sizeof value) {
      *field = value;
    }
  }
  return true;
}

// Creates the key if it is missing. Writing stops at the first failure and returns that error;
// values written before it stay.
LONG PortMonitor::WritePortConfig(std::u16string_view portName, const PortConfig& config) const {
  Key key;
  LONG r = key.Create(HKEY_LOCAL_MACHINE, PortKeyPath(portName), KEY_WRITE);
  if (r != ERROR_SUCCESS) return r;
  std::u16string_view address = Cut(config.address, kMaxAddress);
  r = RegSetValueExW(key.get(), u"Address", 0, REG_SZ, reinterpret_cast<const BYTE*>(address.data()),
                     static_cast<DWORD>(address.size() * sizeof(WCHAR)));
  if (r == ERROR_SUCCESS)
    r = RegSetValueExW(key.get(), u"Port", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&config.port), sizeof(DWORD));
  if (r == ERROR_SUCCESS)
    r = RegSetValueExW(key.get(), u"Timeout", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&config.timeout),
                       sizeof(DWORD));
  return r;
}

// The link's present contents serve as the defaults, so a value missing from the registry leaves
// that field as it was. If the key can't be opened, the link is not touched.
bool PortMonitor::ReadLink(const PORTNODE* node, PORTLINK* link) const {
  PortConfig config;
  config.address.assign(platform::base::FieldView(link->address, kAddressLength));
  config.port = link->port;
  config.timeout = link->timeout;
  if (!ReadPortConfig(node->name, &config)) return false;
  CopyAddress(link->address, config.address);
  link->port = config.port;
  link->timeout = config.timeout;
  return true;
}

// ---- enumeration ----------------------------------------------------------------------------

BOOL PortMonitor::EnumPorts(LPWSTR, DWORD level, LPBYTE ports, DWORD size, LPDWORD needed, LPDWORD returned) {
  CriticalSectionLock guard(lock);
  if (returned) *returned = 0;
  // The records come first, their strings from the end of the buffer down.
  // Sizes use this platform's record sizes, so the records always fit.
  auto chars = [](std::u16string_view s) { return static_cast<DWORD>((s.size() + 1) * sizeof(WCHAR)); };
  // First pass: the bytes needed. At level 1 the name "plotter7" costs one record plus 9 units, 18
  // bytes. Levels other than 1 and 2 add nothing to the total but still count the ports.
  DWORD total = 0, count = 0;
  for (const auto& node : portNodes) {
    ++count;
    if (level == 1) total += sizeof(PORT_INFO_1W) + chars(node->name);
    if (level == 2) total += sizeof(PORT_INFO_2W) + chars(node->name) + chars(monitorName) + chars(portDescription);
  }
  if (needed) *needed = total;
  // The size check comes before the level check; an unknown level has a total of 0, passes here
  // and is refused on the next line. Without ports both are passed and any level succeeds.
  if (size < total || (total > 0 && ports == nullptr)) return Fail(ERROR_INSUFFICIENT_BUFFER);
  if (count > 0 && level != 1 && level != 2) return Fail(ERROR_INVALID_LEVEL);
  if (count == 0) return TRUE;

  // Every record and string takes an even number of bytes, so dropping the odd byte still leaves
  // room for the total: with 53 bytes given and 52 needed, the strings end at 52.
  BYTE* end = ports + (size & ~DWORD{1});  // strings stay 2-byte aligned
  auto place = [&](std::u16string_view s) {
    end -= chars(s);
    std::memcpy(end, s.data(), s.size() * sizeof(WCHAR));
    std::memset(end + s.size() * sizeof(WCHAR), 0, sizeof(WCHAR));
    return reinterpret_cast<LPWSTR>(end);
  };
  // Second pass, under the same lock as the first, so the list can't have changed since it was
  // measured. Records are copied in bytewise because the caller's buffer may not be aligned for
  // them.
  BYTE* record = ports;
  DWORD written = 0;
  for (const auto& node : portNodes) {
    ++written;
    if (level == 1) {
      PORT_INFO_1W info{place(node->name)};
      std::memcpy(record, &info, sizeof info);
      record += sizeof info;
    } else {
      PORT_INFO_2W info{};
      info.pPortName = place(node->name);
      info.pMonitorName = place(monitorName);
      info.pDescription = place(portDescription);
      info.fPortType = PORT_TYPE_WRITE;
      info.Reserved = 0;
      std::memcpy(record, &info, sizeof info);
      record += sizeof info;
    }
  }
  if (returned) *returned = written;
  return TRUE;
}

// ---- adding and deleting ports ------------------------------------------------------------------

DWORD PortMonitor::SpoolerKnowsPort(LPWSTR server, std::u16string_view name, bool* known) const {
  using EnumPortsFn = BOOL(WINAPI*)(LPWSTR, DWORD, LPBYTE, DWORD, LPDWORD, LPDWORD);
  *known = false;
  const platform::modules::UniqueModule router(LoadLibraryW(u"SPOOLSS.DLL"));
  // A last error of 0 is replaced, since returning ERROR_SUCCESS here would read as "asked, and
  // the name is free".
  if (!router) return GetLastError() ? GetLastError() : ERROR_MOD_NOT_FOUND;
  auto enumPorts = reinterpret_cast<EnumPortsFn>(GetProcAddress(router.get(), "EnumPortsW"));
  if (enumPorts == nullptr) return GetLastError() ? GetLastError() : ERROR_PROC_NOT_FOUND;
  DWORD needed = 0, count = 0;
  // Success with an empty buffer means there are no ports at all. The usual outcome is
  // ERROR_INSUFFICIENT_BUFFER with the size in needed.
  if (!enumPorts(server, 1, nullptr, 0, &needed, &count)) {
    // A router that cannot say which ports exist lets no name through.
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) *known = true;
  }
  if (!*known && needed > 0) {
    std::vector<BYTE> buffer(needed);
    // This can fail if the list has grown since it was measured; the name is then treated as
    // taken.
    if (!enumPorts(server, 1, buffer.data(), needed, &needed, &count)) {
      *known = true;
    } else {
      for (DWORD i = 0; i < count && !*known; ++i) {
        PORT_INFO_1W info;
        std::memcpy(&info, buffer.data() + i * sizeof info, sizeof info);
        if (info.pName && EqualsIgnoreCase(View(info.pName), name)) *known = true;
      }
    }
  }
  return ERROR_SUCCESS;
}

BOOL PortMonitor::AddPort(LPWSTR server, HWND window, LPWSTR monitorNameArg) {
  if (!EqualsIgnoreCase(View(monitorNameArg), monitorName)) return Fail(ERROR_INVALID_PARAMETER);
  std::u16string address;
  DWORD tcpPort = kDefaultTcpPort;
  INT_PTR result = RunAddPortDialog(Dialogs(), window, &address, &tcpPort);
  // -1 leaves the last error as the dialog set it; cancelling has to set one of its own.
  if (result == -1) return FALSE;
  if (result != IDOK) return Fail(ERROR_CANCELLED);
  bool added = false;
  std::u16string name;
  if (!AddPortForAddress(server, address, tcpPort, &added, &name)) return FALSE;
  // The new port's time-out can be set at once; cancelling that keeps 30.
  if (added) ConfigurePort(server, window, name.data());
  return TRUE;
}

BOOL PortMonitor::ConfigurePort(LPWSTR, HWND window, LPWSTR portName) {
  std::u16string_view name = View(portName);
  if (!UsablePortName(name)) return Fail(ERROR_INVALID_PARAMETER);
  PortConfig config;
  // The result is not needed: without a key, config keeps its defaults and the dialog starts at 30
  // seconds.
  ReadPortConfig(name, &config);
  DWORD timeout = config.timeout;
  INT_PTR result = RunConfigurePortDialog(Dialogs(), window, &timeout);
  if (result == -1) return FALSE;
  if (result != IDOK) return Fail(ERROR_CANCELLED);
  return SetPortTimeout(name, timeout);
}

BOOL PortMonitor::SetPortTimeout(std::u16string_view portName, DWORD timeout) {
  if (!UsablePortName(portName)) return Fail(ERROR_INVALID_PARAMETER);
  PortConfig config;
  config.address.assign(Cut(portName, kMaxAddress));
  ReadPortConfig(portName, &config);
  config.timeout = timeout;
  LONG r = WritePortConfig(portName, config);
  return r == ERROR_SUCCESS ? TRUE : Fail(static_cast<DWORD>(r));
}

BOOL PortMonitor::AddPortForAddress(LPWSTR server, std::u16string_view address, DWORD tcpPort, bool* added,
                                     std::u16string* nameOut) {
  if (added) *added = false;
  std::u16string addressText(Cut(address, kMaxAddress));
  // With the format "%s:%d", the address plotter7 and port 2000 give the name plotter7:2000. An
  // empty address would still give the usable name ":2000", so it is checked separately.
  std::u16string name = platform::base::FormatW(portNameFormat.c_str(), addressText.c_str(), static_cast<int>(tcpPort));
  if (!UsablePortName(name) || addressText.empty()) return Fail(ERROR_INVALID_PARAMETER);
  bool known = false;
  DWORD error = SpoolerKnowsPort(server, name, &known);
  {
    CriticalSectionLock guard(lock);
    if (FindLocked(name)) known = true;
  }
  if (error == ERROR_SUCCESS && known) {
    // A clash is told to the person and returned as TRUE; only *added, still false, tells the
    // caller that nothing changed.
    std::u16string message = platform::base::FormatW(Text(IDS_PORT_EXISTS).c_str(), name.c_str());
    ShowMessage(monitorName, message, MB_ICONERROR);
    return TRUE;
  }
  if (error != ERROR_SUCCESS) return Fail(error);
  CriticalSectionLock guard(lock);
  // The node comes first and is taken out again if the registry refuses the values, for instance
  // because the name is too long for a key. Both happen under one lock, so no other call sees a
  // port without its values.
  PORTNODE* node = AppendLocked(name);
  if (node == nullptr) return Fail(ERROR_NOT_ENOUGH_MEMORY);
  LONG r = WritePortConfig(name, PortConfig{addressText, tcpPort, kDefaultTimeout});
  if (r != ERROR_SUCCESS) {
    portNodes.Remove(node);
    return Fail(static_cast<DWORD>(r));
  }
  if (added) *added = true;
  if (nameOut) *nameOut = name;
  return TRUE;
}

// Adds a port without a dialog. The name doubles as the address, with TCP port 2000 and time-out
// 30. Unlike AddPortForAddress, a name already taken is an error here and no message is shown.
BOOL PortMonitor::AddPortEx(LPWSTR server, DWORD level, LPBYTE portInfo, LPWSTR monitorNameArg) {
  if (!EqualsIgnoreCase(View(monitorNameArg), monitorName)) return Fail(ERROR_INVALID_PARAMETER);
  if (level != 1 && level != 0xFFFFFFFFu) return Fail(ERROR_INVALID_LEVEL);
  if (portInfo == nullptr) return Fail(ERROR_INVALID_PARAMETER);
  PORT_INFO_1W info;
  // Both accepted levels are read as a PORT_INFO_1W, copied out because the byte pointer may not
  // be aligned for it.
  std::memcpy(&info, portInfo, sizeof info);
  std::u16string name(View(info.pName));
  if (!UsablePortName(name)) return Fail(ERROR_INVALID_PARAMETER);
  bool known = false;
  DWORD error = SpoolerKnowsPort(server, name, &known);
  if (error != ERROR_SUCCESS) return Fail(error);
  CriticalSectionLock guard(lock);
  if (known || FindLocked(name)) return Fail(ERROR_INVALID_PARAMETER);
  PORTNODE* node = AppendLocked(name);
  if (node == nullptr) return Fail(ERROR_NOT_ENOUGH_MEMORY);
  LONG r = WritePortConfig(name, PortConfig{std::u16string(Cut(name, kMaxAddress)), kDefaultTcpPort, kDefaultTimeout});
  if (r != ERROR_SUCCESS) {
    portNodes.Remove(node);
    return Fail(static_cast<DWORD>(r));
  }
  return TRUE;
}

BOOL PortMonitor::DeletePort(LPWSTR, HWND, LPWSTR portName) {
  CriticalSectionLock guard(lock);
  PORTNODE* node = FindLocked(View(portName));
  if (node == nullptr) return Fail(ERROR_UNKNOWN_PORT);
  std::unique_ptr<PORTNODE> deleted = portNodes.Remove(node);
  // Copied because the node may be handed over to detached before the key path is built. A port
  // that isn't open is freed on return instead.
  const std::u16string name = deleted->name;
  // Still open: its handle stays valid until ClosePort frees it.
  if (deleted->link) detached.Add(std::move(deleted));
  RegDeleteTreeW(HKEY_LOCAL_MACHINE, PortKeyPath(name).c_str());
  return TRUE;
}

// ---- opening and closing ----------------------------------------------------------------------

BOOL PortMonitor::OpenPort(LPWSTR portName, PHANDLE handle) {
  if (handle == nullptr) return Fail(ERROR_INVALID_PARAMETER);
  CriticalSectionLock guard(lock);
  PORTNODE* node = FindLocked(View(portName));
  if (node == nullptr) return Fail(ERROR_INVALID_PARAMETER);
  // Opening a port that is already open keeps its link and returns the same handle; only the
  // values are read from the registry again.
  if (node->link == nullptr) {
    std::unique_ptr<PORTLINK> link(new (std::nothrow) PORTLINK{});
    if (link == nullptr) return Fail(ERROR_NOT_ENOUGH_MEMORY);
    // A port key made by hand may lack values: they default as for a new port.
    CopyAddress(link->address, node->name);
    link->port = kDefaultTcpPort;
    link->timeout = kDefaultTimeout;
    node->link = std::move(link);
  }
  ReadLink(node, node->link.get());
  *handle = node;
  return TRUE;
}

BOOL PortMonitor::OpenPortEx(LPWSTR, LPWSTR, PHANDLE, LPMONITOR) { return Fail(ERROR_NOT_SUPPORTED); }

BOOL PortMonitor::ClosePort(HANDLE port) {
  CriticalSectionLock guard(lock);  // held from the look-up to the free
  PORTNODE* node = PortOf(port);
  if (node == nullptr) return FALSE;
  // The job is ended while the link still exists. Once the link is gone, PortOf refuses the
  // handle, so closing it twice fails with ERROR_INVALID_HANDLE even for a port that stays listed.
  EndJob(node);
  node->link.reset();
  detached.Remove(node);  // a deleted port goes with its last handle
  return TRUE;
}

BOOL PortMonitor::SetPortTimeOuts(HANDLE, LPCOMMTIMEOUTS, DWORD) { return Fail(ERROR_NOT_SUPPORTED); }

}  // namespace orv::sockmon
