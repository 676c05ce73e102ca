// orv install, port and printer: the suite's files and registry entries,
// network ports through the port monitor, printers and their settings.
#include <unistd.h>

#include <filesystem>
#include <iostream>
#include <system_error>

#include <nlohmann/json.hpp>

#include "platform/include/host/files.h"
#include "platform/include/host/registry.h"
#include "platform/include/host/spooler.h"
#include "platform/include/wsaerror.h"
#include "settings/devmode.h"
#include "settings/model_info.h"
#include "settings/printer_data.h"
#include "tools/orv/accounting_answer.h"
#include "tools/orv/print_commands.h"

namespace orv::tool {

namespace {

namespace fs = std::filesystem;
using platform::base::FromUtf8;
using platform::base::ToUtf8;
using platform::registry::Key;

// Carries out the install, port and printer commands: it copies the suite's files, registers two
// monitors and the model drivers, and manages network ports and printers through spooler calls and
// registry keys. Each Run overload checks its command, does the work and returns kExitOk, while
// failures leave as UsageError or CommandError, with codes worded by ErrorText. State lives in the
// spooler and the registry rather than here, so every command looks it up afresh through Ports,
// PrinterValue or a Key. The commands build on each other: install supplies the driver and monitor
// that a port and a printer need, and a printer can be added only on an existing port.
constexpr const char16_t* kNetPortMonitor = u"ORV Net Port";
constexpr const char16_t* kLanguageMonitor = u"PJL Language Monitor";


// Deliverables: needed ones fail the install when missing.
struct Deliverable {
  const char* file;
  bool needed;
  bool monitor;  // also into the system directory, where monitors are loaded from
};
// The four needed files stand first, so a missing one stops the install before any optional file
// has been copied. A row with monitor set is copied twice, into the driver directory and the
// system directory.
constexpr Deliverable kDeliverables[] = {
    {"PLOTKM.DLL", true, false},   {"PJLMON.DLL", true, true},    {"SOCKMON.DLL", true, true},
    {"SOCKMENG.DLL", true, true},  {"PLOTRES.DLL", false, false}, {"PLOTUI.DLL", false, false},
    {"PLOTUM.DLL", false, false},  {"CADPLOT7.HDI", false, false}, {"HDICOPY.EXE", false, false},
    // What HDICOPY copies from its own folder besides CADPLOT7.HDI.
    {"CADMSG.DLL", false, false},  {"Drv_ORVG.hlp", false, false}, {"Drv_ORVG.cnt", false, false},
};

// Turns a Windows-style folder into a host path and creates it if absent. An error from
// create_directories is not reported here; in install it shows up as the failed copy into that
// folder.
fs::path HostDir(const std::u16string& windowsDir) {
  auto host = platform::files::ToHostPath(windowsDir);
  if (!host) throw CommandError("folder " + ToUtf8(windowsDir) + ": cannot be mapped into the root");
  std::error_code ec;
  fs::create_directories(*host, ec);
  return *host;
}

// The folder of the running binary, taken from the link Linux keeps at /proc/self/exe, so it does
// not depend on the current directory or on how orv was called. Install uses it when --from is
// empty.
fs::path OwnDir() {
  std::error_code ec;
  fs::path self = fs::read_symlink("/proc/self/exe", ec);
  if (ec) throw CommandError("cannot find the orv program's folder: use --from");
  return self.parent_path();
}

// The registry path below HKEY_LOCAL_MACHINE where one network port keeps its values: the monitors
// key, then the monitor's name, then the port's name.
std::u16string NetPortKey(std::u16string_view port) {
  return std::u16string(platform::spooler::kMonitorsKey) + u"\\" + kNetPortMonitor + u"\\" + std::u16string(port);
}

// Both ends of the range are allowed, so 1 and 65535 pass for a TCP port. An option that was not
// given passes too and stays unset.
void CheckRange(const char* what, std::optional<int> v, int low, int high) {
  if (v && (*v < low || *v > high))
    throw UsageError(std::string(what) + " must be " + std::to_string(low) + " to " + std::to_string(high));
}

// Opening the port's key is also the test that the port belongs to the network monitor, since a
// port of another monitor has no key under that name. An option that was not given leaves its
// stored value as it is.
void WritePortValues(const std::string& port, std::optional<int> tcpPort, std::optional<int> timeout) {
  Key key;
  if (key.Open(HKEY_LOCAL_MACHINE, NetPortKey(FromUtf8(port)), KEY_ALL_ACCESS) != ERROR_SUCCESS)
    throw CommandError("port " + port + ": not a port of " + ToUtf8(kNetPortMonitor));
  // Both callers run CheckRange first, so no negative number reaches these casts to DWORD.
  if (tcpPort) platform::registry::WriteDword(key.get(), u"Port", static_cast<DWORD>(*tcpPort));
  if (timeout) platform::registry::WriteDword(key.get(), u"Timeout", static_cast<DWORD>(*timeout));
}

struct PortRow {
  std::u16string name, monitor;
};
std::vector<PortRow> Ports() {
  DWORD needed = 0, count = 0;
  // This first call passes no buffer and is expected to fail; it is made for the byte count it
  // leaves in needed, which sizes the buffer for the second call.
  EnumPortsW(nullptr, 2, nullptr, 0, &needed, &count);
  std::vector<BYTE> buffer(needed);
  if (!EnumPortsW(nullptr, 2, buffer.data(), needed, &needed, &count))
    throw CommandError("cannot list the ports: " + ErrorText(GetLastError()));
  // The names in PORT_INFO_2W are pointers into buffer, which dies with this function, so each one
  // is copied into a string of its own.
  std::vector<PortRow> rows;
  const auto* info = reinterpret_cast<const PORT_INFO_2W*>(buffer.data());
  for (DWORD i = 0; i < count; ++i)
    rows.push_back({std::u16string(platform::base::View(info[i].pPortName)),
                    std::u16string(platform::base::View(info[i].pMonitorName))});
  return rows;
}

// The wide copy exists because OpenPrinterW takes a non-const name. The handle goes straight into
// a UniquePrinter, so callers do not close it themselves.
platform::spooler::UniquePrinter OpenNamedPrinter(const std::string& name) {
  std::u16string wide = FromUtf8(name);
  HANDLE handle = nullptr;
  if (!OpenPrinterW(wide.data(), &handle, nullptr)) throw CommandError("printer " + name + ": no such printer");
  return platform::spooler::UniquePrinter(handle);
}

// Gives an empty string both when the printer has no key and when the value is missing, so callers
// cannot tell the two apart.
std::u16string PrinterValue(const std::string& name, const char16_t* value) {
  Key key;
  if (key.Open(HKEY_LOCAL_MACHINE, platform::spooler::PrinterKeyPath(FromUtf8(name))) != ERROR_SUCCESS) return {};
  return platform::registry::ReadString(key.get(), value).value_or(u"");
}

}  // namespace

// Works in three steps: codes with a fixed wording, then socket errors that keep their number,
// then a plain number for the rest. So 5 gives "access denied", 10060 gives "the printer did not
// answer in time (socket error 10060)" and 1722 gives "error 1722".
std::string ErrorText(DWORD error) {
  switch (error) {
    case ERROR_SUCCESS: return "done";
    case ERROR_FILE_NOT_FOUND: return "not found";
    case ERROR_PATH_NOT_FOUND: return "the folder does not exist";
    case ERROR_ACCESS_DENIED: return "access denied";
    case ERROR_NOT_READY: return "the printer is not ready";
    case ERROR_WRITE_FAULT: return "the port stopped taking data";
    case ERROR_DISK_FULL: return "the disk is full";
    case ERROR_INVALID_PARAMETER: return "invalid parameter";
    case ERROR_BUSY: return "busy (another process is using it)";
    case ERROR_MOD_NOT_FOUND: return "a module was not found (run orv install)";
    case ERROR_UNKNOWN_PORT: return "no such port";
    case ERROR_UNKNOWN_PRINTER_DRIVER: return "no such printer driver (run orv install)";
    case ERROR_INVALID_PRINTER_NAME: return "no such printer";
    case ERROR_UNKNOWN_PRINTER_MONITOR: return "no such print monitor (run orv install)";
    case ERROR_PRINT_CANCELLED: return "the job was cancelled";
    case ERROR_OPERATION_ABORTED: return "sending was stopped part-way (orv was interrupted)";
    case ERROR_NETWORK_UNREACHABLE: return "the printer cannot be reached";
    case ERROR_SPL_NO_STARTDOC: return "no document was started";
    case ERROR_NOT_SUPPORTED: return "not supported by the port's monitor";
    default: break;
  }
  // The socket errors a port meets, in words, with the number a
  // network administrator looks up.
  const std::string number = "socket error " + std::to_string(error);
  switch (error) {
    case WSAETIMEDOUT: return "the printer did not answer in time (" + number + ")";
    case WSAECONNREFUSED: return "the printer refused the connection (" + number + ")";
    case WSAECONNRESET: return "the printer closed the connection (" + number + ")";
    case WSAEHOSTDOWN: return "the printer did not answer the echo request (" + number + ")";
    case WSAEHOSTUNREACH:
    case WSAENETUNREACH: return "the printer cannot be reached (" + number + ")";
    case WSAHOST_NOT_FOUND: return "the printer's host name is not known (" + number + ")";
    default: break;
  }
  // The range of Winsock codes, for those without words above: 10013 becomes "socket error 10013".
  if (error >= 10000 && error < 12000) return number;
  return "error " + std::to_string(error);
}

void EndSpooler() { platform::spooler::CloseMonitors(); }

// ---- install ----------------------------------------------------------------

int Run(const Install& command) {
  const fs::path from = command.from.empty() ? OwnDir() : fs::path(command.from);
  const fs::path drivers = HostDir(platform::files::DriverDirectory());
  const fs::path system = HostDir(platform::files::SystemDirectory());
  int copied = 0;
  for (const Deliverable& d : kDeliverables) {
    const fs::path source = from / d.file;
    std::error_code ec;
    // A file whose presence cannot be determined counts as missing as well, because exists then
    // returns false and sets ec.
    if (!fs::exists(source, ec)) {
      if (d.needed) throw CommandError(std::string(d.file) + ": not built in " + from.string());
      continue;
    }
    // An empty path stands for "no second target", so a file that is not a monitor goes into the
    // driver directory alone.
    for (const fs::path& dir : {drivers, d.monitor ? system : fs::path()}) {
      if (dir.empty()) continue;
      fs::copy_file(source, dir / d.file, fs::copy_options::overwrite_existing, ec);
      if (ec) throw CommandError(std::string(d.file) + ": cannot copy into " + dir.string() + ": " + ec.message());
    }
    // Counts files, not copies: with all twelve present this reaches 12, although the three
    // monitor files make it fifteen copies.
    ++copied;
  }
  if (DWORD rc = platform::spooler::AddMonitor(kNetPortMonitor, u"SOCKMON.DLL"); rc != ERROR_SUCCESS)
    throw CommandError("monitor " + ToUtf8(kNetPortMonitor) + ": " + ErrorText(rc));
  if (DWORD rc = platform::spooler::AddMonitor(kLanguageMonitor, u"PJLMON.DLL"); rc != ERROR_SUCCESS)
    throw CommandError("monitor " + ToUtf8(kLanguageMonitor) + ": " + ErrorText(rc));
  for (std::u16string_view model : orv::settings::ModelDriverNames()) {
    // All models share the same DLLs and language monitor; only the driver name differs from entry
    // to entry.
    platform::spooler::DriverSpec entry{std::u16string(model), u"PLOTKM.DLL", u"PLOTUI.DLL", u"PLOTRES.DLL",
                                       u"ORVDRV.HLP", kLanguageMonitor,
                                       {u"PLOTRES.DLL", u"PLOTUM.DLL"}};
    if (DWORD rc = platform::spooler::AddPrinterDriver(entry); rc != ERROR_SUCCESS)
      throw CommandError("driver " + ToUtf8(model) + ": " + ErrorText(rc));
  }
  std::cout << "installed " << copied << " files into " << drivers.string() << ", "
            << orv::settings::ModelDriverNames().size() << " driver models, monitors \"" << ToUtf8(kNetPortMonitor) << "\" and \"" << ToUtf8(kLanguageMonitor)
            << "\"\n";
  return kExitOk;
}

// ---- ports ----------------------------------------------------------------

int Run(const PortAdd& command) {
  // All checks come before AddPortExW, so a bad option is refused without leaving a
  // half-configured port behind.
  CheckRange("--tcp-port", command.tcpPort, 1, 65535);
  CheckRange("--timeout", command.timeout, 1, 3600);
  std::u16string host = FromUtf8(command.host);
  if (host.empty()) throw UsageError("the host must not be empty");
  if (platform::base::HasControlCharacter(host)) throw UsageError("the host must not hold control characters");
  PORT_INFO_1W info{host.data()};
  std::u16string monitor = kNetPortMonitor;
  if (!AddPortExW(nullptr, 1, reinterpret_cast<LPBYTE>(&info), monitor.data())) {
    // Must be read before Ports() runs, whose own spooler calls can replace the last error.
    DWORD error = GetLastError();
    bool exists = false;
    // Whether the name was taken is found by looking it up afterwards, without regard to case, and
    // not from the error code.
    for (const PortRow& p : Ports()) exists = exists || platform::base::EqualsIgnoreCase(p.name, host);
    throw CommandError("port " + command.host + ": " + (exists ? std::string("already exists") : ErrorText(error)));
  }
  // Comes after the port is added because it opens the port's existing key. It runs even with
  // neither option given, and then just confirms that the key is there.
  WritePortValues(command.host, command.tcpPort, command.timeout);
  std::cout << command.host << '\n';
  return kExitOk;
}

// Text is written piece by piece as the loop goes, while JSON rows are collected and printed once
// at the end as a single array. With no ports, JSON output is still a valid empty array.
int Run(const PortList& command) {
  nlohmann::json out = nlohmann::json::array();
  const std::vector<PortRow> ports = Ports();
  if (ports.empty() && !command.json) std::cout << "no ports (orv port add HOST adds one)\n";
  for (const PortRow& p : ports) {
    nlohmann::json row{{"name", ToUtf8(p.name)}, {"monitor", ToUtf8(p.monitor)}};
    std::cout << (command.json ? "" : ToUtf8(p.name) + '\t' + ToUtf8(p.monitor));
    Key key;
    // Only ports of the network monitor have these settings; other rows keep just name and
    // monitor, so a JSON reader must not count on address, tcp_port or timeout_s. A missing value
    // is shown as empty or 0.
    if (platform::base::EqualsIgnoreCase(p.monitor, kNetPortMonitor) &&
        key.Open(HKEY_LOCAL_MACHINE, NetPortKey(p.name)) == ERROR_SUCCESS) {
      const std::string address = ToUtf8(platform::registry::ReadString(key.get(), u"Address").value_or(u""));
      const DWORD tcpPort = platform::registry::ReadDword(key.get(), u"Port").value_or(0);
      const DWORD timeout = platform::registry::ReadDword(key.get(), u"Timeout").value_or(0);
      row["address"] = address;
      row["tcp_port"] = tcpPort;
      row["timeout_s"] = timeout;
      if (!command.json) std::cout << '\t' << address << ':' << tcpPort << "\ttimeout " << timeout << 's';
    }
    if (!command.json) std::cout << '\n';
    out.push_back(std::move(row));
  }
  if (command.json) std::cout << out.dump(2) << '\n';
  return kExitOk;
}

int Run(const PortSet& command) {
  CheckRange("--tcp-port", command.tcpPort, 1, 65535);
  CheckRange("--timeout", command.timeout, 1, 3600);
  if (!command.tcpPort && !command.timeout) throw UsageError("nothing to set: give --tcp-port or --timeout");
  WritePortValues(command.port, command.tcpPort, command.timeout);
  return kExitOk;
}

int Run(const PortDelete& command) {
  std::u16string port = FromUtf8(command.port);
  // A port still named in some printer's Port value is refused before DeletePortW is tried, so the
  // message can say which printer holds it.
  for (const std::u16string& printer : platform::spooler::PrinterNames())
    if (platform::base::EqualsIgnoreCase(PrinterValue(ToUtf8(printer), u"Port"), port))
      throw CommandError("port " + command.port + ": used by printer " + ToUtf8(printer));
  if (!DeletePortW(nullptr, nullptr, port.data()))
    throw CommandError("port " + command.port + ": " + ErrorText(GetLastError()));
  return kExitOk;
}

// ---- printers ---------------------------------------------------------------

int Run(const PrinterAdd& command) {
  std::u16string name = FromUtf8(command.name), driver = FromUtf8(command.driver), port = FromUtf8(command.port);
  if (platform::base::HasControlCharacter(name)) throw UsageError("the printer name must not hold control characters");
  // Driver and port are looked up before anything is created, so an unknown one gets its own
  // message and leaves no printer behind.
  if (!platform::spooler::FindPrinterDriver(driver))
    throw CommandError("driver " + command.driver + ": " + ErrorText(ERROR_UNKNOWN_PRINTER_DRIVER));
  bool known = false;
  for (const PortRow& p : Ports()) known = known || platform::base::EqualsIgnoreCase(p.name, port);
  if (!known) throw CommandError("port " + command.port + ": no such port (see orv port list)");
  platform::spooler::PrinterSpec entry;
  entry.name = name;
  entry.driverName = driver;
  entry.portName = port;
  if (DWORD rc = platform::spooler::CreatePrinter(entry); rc != ERROR_SUCCESS) {
    // The invalid-name code is worded here because ErrorText would turn it into "no such printer",
    // which misleads when one is being created.
    throw CommandError("printer " + command.name + ": " +
                       (rc == ERROR_PRINTER_ALREADY_EXISTS ? std::string("already exists")
                        : rc == ERROR_INVALID_PRINTER_NAME ? std::string("not a valid printer name")
                                                           : ErrorText(rc)));
  }
  // The driver's defaults become the printer's devmode.
  {
    // The inner block releases the printer handle and the devmode before the created event runs.
    const platform::spooler::UniquePrinter printer = OpenNamedPrinter(command.name);
    settings::DevmodeWrapper devmode;
    devmode.LoadPrinterDevmode(printer.get(), name.c_str());
  }
  // As the spooler does for a new printer: the driver's interface DLL names
  // the job filter every job of the printer passes. A printer whose jobs
  // would skip accounting is not kept.
  try {
    RunPrinterCreatedEvent(name, driver);
  } catch (const CommandError&) {
    // Takes back CreatePrinter, then rethrows, so the user sees why the event failed and the name
    // is not left occupied by an incomplete printer.
    platform::spooler::DeletePrinter(name);
    throw;
  }
  return kExitOk;
}

int Run(const PrinterDelete& command) {
  std::u16string name = FromUtf8(command.name);
  if (command.cancelJobs) {
    // Opened only as a check and closed again at the end of the statement: an unknown printer
    // fails here, before any cancelling.
    OpenNamedPrinter(command.name);
    CancelPrinterJobs(command.name);
  }
  // Runs after --cancel-jobs too, so a job that is still listed after cancelling blocks the
  // deletion.
  for (const auto& job : platform::spooler::Jobs())
    if (platform::base::EqualsIgnoreCase(job.printer, name))
      throw CommandError("printer " + command.name + ": job " + std::to_string(job.id) +
                         " is still in the spool (orv printer delete --cancel-jobs cancels its jobs)");
  if (DWORD rc = platform::spooler::DeletePrinter(name); rc != ERROR_SUCCESS)
    throw CommandError("printer " + command.name + ": " + ErrorText(rc));
  return kExitOk;
}

}  // namespace orv::tool
