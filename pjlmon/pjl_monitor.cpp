#include "pjlmon/pjl_monitor.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <vector>

#include "platform/include/libloaderapi.h"
#include "platform/include/winspool.h"
#include "platform/include/host/base.h"
#include "platform/include/host/export_guard.h"
#include "platform/include/host/registry.h"
#include "platform/include/winreg.h"
#include "settings/refresh_code.h"

namespace orv::pjlmon {
namespace {

using platform::base::CriticalSectionLock;
using platform::base::Fail;

// The PJL INFO queries. Fixed texts: nothing from outside goes into them.
constexpr std::string_view kFirstBatch[] = {
    "\x1b%-12345X@PJL\r\n@PJL INFO ID\r\n\x1b%-12345X",
    "\x1b%-12345X@PJL\r\n@PJL INFO CONFIG\r\n@PJL\x1b%-12345X",
    "\x1b%-12345X@PJL\r\n@PJL INFO VARIABLES\r\n@PJL\x1b%-12345X",
    "\x1b%-12345X@PJL\r\n@PJL INFO ORVFONTS\r\n@PJL\x1b%-12345X",
    "\x1b%-12345X@PJL\r\n@PJL INFO ORVRASTERSTAMPS\r\n@PJL\x1b%-12345X",
};
constexpr std::string_view kFinisherBatch[] = {
    "\x1b%-12345X@PJL\r\n@PJL INFO ORVFINISHER\r\n@PJL\x1b%-12345X",
};

// One byte of the buffer stays free, as the replies were kept NUL-terminated.
constexpr DWORD kReplyBufferSize = 65535;

constexpr BYTE kFormFeed = 0x0C;

// Wall-clock milliseconds: the last answer is compared across processes.
int64_t NowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// A registry key name made of outside text: a backslash would open another key.
std::u16string KeyName(std::u16string_view name) {
  std::u16string out;
  for (WCHAR c : name) out += c == u'\\' ? u',' : c;
  return out;
}

// What the printer's stored refresh request says of its stored configuration.
enum class Stored {
  Cleared,   // the cleared form ClearQueriedData writes: ask the printer anew
  Answered,  // a user-mode reader stored what the printer answered
  Other,     // nothing known
};
Stored StoredConfiguration(std::u16string_view printerName) {
  platform::registry::Key data;
  std::u16string path = u"SYSTEM\\CurrentControlSet\\Control\\Print\\Printers\\" + KeyName(printerName) +
                        u"\\PrinterDriverData";
  if (printerName.empty() || data.Open(HKEY_LOCAL_MACHINE, path) != ERROR_SUCCESS) return Stored::Other;
  auto value = platform::registry::ReadValue(data.get(), kRefreshValueName);
  if (!value) return Stored::Other;
  if (value->type == REG_BINARY && value->data.size() < sizeof(DWORD)) return Stored::Cleared;
  DWORD code = 0;
  if (value->type != REG_DWORD || value->data.size() != sizeof code) return Stored::Other;
  std::memcpy(&code, value->data.data(), sizeof code);
  return code == kRefreshAnsweredMark ? Stored::Answered : Stored::Other;
}

// Whether the port monitor lists the port as redirected (PORT_TYPE_REDIRECTED
// of its EnumPorts level 2): its bytes go on to another spooler, which
// answers no query. A monitor that cannot list its ports has none such.
bool RedirectedPort(const MONITOR& portMonitor, std::u16string_view name) {
  if (portMonitor.pfnEnumPorts == nullptr) return false;
  DWORD needed = 0, returned = 0;
  portMonitor.pfnEnumPorts(nullptr, 2, nullptr, 0, &needed, &returned);
  if (needed == 0) return false;
  std::vector<BYTE> buffer(needed);
  if (!portMonitor.pfnEnumPorts(nullptr, 2, buffer.data(), needed, &needed, &returned)) return false;
  if (static_cast<size_t>(returned) * sizeof(PORT_INFO_2W) > buffer.size()) return false;
  const auto* ports = reinterpret_cast<const PORT_INFO_2W*>(buffer.data());
  for (DWORD i = 0; i < returned; ++i) {
    if (ports[i].pPortName != nullptr && platform::base::EqualsIgnoreCase(platform::base::View(ports[i].pPortName), name))
      return (ports[i].fPortType & PORT_TYPE_REDIRECTED) != 0;
  }
  return false;
}

}  // namespace

// ---- PjlMonitorBase ----------------------------------------------------------------------

PjlMonitorBase::~PjlMonitorBase() {
  // At unload: free what ports still open hold. Their port monitor may be
  // gone already, so it is not called.
  ports.Clear();
  if (initialized) DeleteCriticalSection(&monitorLock);
}

void PjlMonitorBase::Initialize(HMODULE moduleHandle) {
  if (moduleHandle != nullptr) module = moduleHandle;
  if (initialized) return;
  InitializeCriticalSection(&monitorLock);
  initialized = true;
  if (module != nullptr) DisableThreadLibraryCalls(module);
}

void PjlMonitorBase::Terminate() {}

BOOL PjlMonitorBase::InitializeMonitor(LPCWSTR registryRoot) {
  if (registryRoot == nullptr || registryRoot[0] == u'\0') return Fail(ERROR_INVALID_PARAMETER);
  return TRUE;
}

PORTENTRY* PjlMonitorBase::Entry(HANDLE handle) {
  if (handle == nullptr || !initialized) return nullptr;
  CriticalSectionLock lock(monitorLock);
  return ports.Find(handle);
}

std::unique_ptr<PORTENTRY> PjlMonitorBase::Unlink(PORTENTRY* entry) {
  CriticalSectionLock lock(monitorLock);
  return ports.Remove(entry);
}

BOOL PjlMonitorBase::OpenPortEx(LPWSTR portName, LPWSTR /*printerName*/, PHANDLE handle,
                                LPMONITOR portMonitor) {
  // EndDocPort may be missing; the others are needed to pass a job on.
  if (portMonitor == nullptr || portMonitor->pfnOpenPort == nullptr ||
      portMonitor->pfnStartDocPort == nullptr || portMonitor->pfnWritePort == nullptr ||
      portMonitor->pfnReadPort == nullptr || portMonitor->pfnClosePort == nullptr) {
    return Fail(ERROR_INVALID_PRINT_MONITOR);
  }
  if (portName == nullptr || handle == nullptr) return Fail(ERROR_INVALID_PARAMETER);
  const std::u16string_view name = platform::base::View(portName);

  auto fresh = std::make_unique<PORTENTRY>();
  fresh->portName = name;
  fresh->portLock.reset(CreateEventW(nullptr, FALSE, TRUE, nullptr));
  if (!fresh->portLock) return FALSE;
  PORTENTRY* entry = nullptr;
  {
    CriticalSectionLock lock(monitorLock);
    if (ports.FindIf([&](const PORTENTRY& p) { return platform::base::EqualsIgnoreCase(p.portName, name); })) {
      return Fail(ERROR_BUSY);
    }
    entry = ports.Add(std::move(fresh));
  }

  HANDLE hPort = nullptr;
  if (!portMonitor->pfnOpenPort(portName, &hPort)) {
    DWORD error = GetLastError();
    Unlink(entry);
    return Fail(error);
  }
  entry->hPort = hPort;
  entry->portMonitor = *portMonitor;
  *handle = entry;
  return TRUE;
}

BOOL PjlMonitorBase::StartDocPort(HANDLE handle, LPWSTR printerName, DWORD jobId, DWORD level,
                                  LPBYTE docInfo) {
  PORTENTRY* port = Entry(handle);
  if (port == nullptr || docInfo == nullptr || printerName == nullptr || printerName[0] == u'\0') {
    return Fail(ERROR_INVALID_PARAMETER);
  }
  if (level != 1) return Fail(ERROR_INVALID_LEVEL);
  {
    CriticalSectionLock lock(monitorLock);
    if (port->flags & kPortBusy) return Fail(ERROR_BUSY);
  }

  // Made before the port is taken, so a failed allocation cannot leave it held.
  auto job = std::make_unique<JOBENTRY>();
  job->printerName = platform::base::View(printerName);

  // Waits while a configuration query runs on the port; never under the
  // monitor lock.
  WaitForSingleObject(port->portLock.get(), INFINITE);
  HANDLE printer = nullptr;
  if (!OpenPrinterW(job->printerName.data(), &printer, nullptr)) {
    DWORD error = GetLastError();
    SetEvent(port->portLock.get());
    return Fail(error);
  }
  job->printer.reset(printer);
  {
    CriticalSectionLock lock(monitorLock);
    port->flags |= kPortBusy;
  }
  if (!port->portMonitor.pfnStartDocPort(port->hPort, printerName, jobId, 1, docInfo)) {
    DWORD error = GetLastError();
    {
      CriticalSectionLock lock(monitorLock);
      port->flags &= ~kPortBusy;
    }
    SetEvent(port->portLock.get());
    return Fail(error);
  }
  job->flags |= kJobStarted;
  job->jobId = jobId;
  CriticalSectionLock lock(monitorLock);
  port->jobs.push_back(std::move(job));
  return TRUE;
}

BOOL PjlMonitorBase::WritePort(HANDLE handle, LPBYTE buffer, DWORD size, LPDWORD written) {
  PORTENTRY* port = Entry(handle);
  if (port == nullptr) return Fail(ERROR_INVALID_PARAMETER);
  return port->portMonitor.pfnWritePort(port->hPort, buffer, size, written);
}

BOOL PjlMonitorBase::ReadPort(HANDLE handle, LPBYTE buffer, DWORD size, LPDWORD read) {
  PORTENTRY* port = Entry(handle);
  if (port == nullptr) return Fail(ERROR_INVALID_PARAMETER);
  return port->portMonitor.pfnReadPort(port->hPort, buffer, size, read);
}

BOOL PjlMonitorBase::EndDocPort(HANDLE handle) {
  PORTENTRY* port = Entry(handle);
  if (port == nullptr) return Fail(ERROR_INVALID_PARAMETER);
  // A port monitor that could not finish the job (the printer never took
  // it) keeps it from being reported printed, so the spooler keeps it.
  BOOL ended = TRUE;
  DWORD endError = ERROR_SUCCESS;
  if (port->portMonitor.pfnEndDocPort != nullptr) {
    SetLastError(ERROR_SUCCESS);
    ended = port->portMonitor.pfnEndDocPort(port->hPort);
    endError = GetLastError() ? GetLastError() : ERROR_WRITE_FAULT;
  }

  std::vector<std::unique_ptr<JOBENTRY>> jobs;
  bool held = false;
  {
    CriticalSectionLock lock(monitorLock);
    jobs.swap(port->jobs);
    held = (port->flags & kPortBusy) != 0;
  }
  // Every job the port monitor ended is reported printed, whether or not
  // the printer has finished it: nothing more is learnt from the printer.
  // The latest first.
  for (auto job = jobs.rbegin(); job != jobs.rend(); ++job) {
    if (ended) SetJobW((*job)->printer.get(), (*job)->jobId, 0, nullptr, JOB_CONTROL_LAST_PAGE_EJECTED);
    (*job)->printer.reset();
  }
  // Only a port that a job holds is released: an EndDocPort without a job
  // must not hand the port lock to a second owner while a query runs.
  if (held) {
    {
      CriticalSectionLock lock(monitorLock);
      port->flags &= ~kPortBusy;
    }
    SetEvent(port->portLock.get());
  }
  return ended ? TRUE : Fail(endError);
}

BOOL PjlMonitorBase::ClosePort(HANDLE handle) {
  PORTENTRY* port = Entry(handle);
  if (port == nullptr) return Fail(ERROR_INVALID_PARAMETER);
  std::unique_ptr<PORTENTRY> closed = Unlink(port);
  if (closed == nullptr) return Fail(ERROR_INVALID_PARAMETER);  // closed meanwhile
  BOOL result = port->portMonitor.pfnClosePort(port->hPort);
  DWORD error = GetLastError();
  closed.reset();
  SetLastError(error);
  return result;
}

BOOL PjlMonitorBase::GetPrinterDataFromPort(HANDLE handle, DWORD controlId, LPWSTR valueName,
                                            LPWSTR inBuffer, DWORD inSize, LPWSTR outBuffer,
                                            DWORD outSize, LPDWORD returned) {
  PORTENTRY* port = Entry(handle);
  if (port == nullptr) return Fail(ERROR_INVALID_PARAMETER);
  if (port->portMonitor.pfnGetPrinterDataFromPort == nullptr) return Fail(ERROR_NOT_SUPPORTED);
  return port->portMonitor.pfnGetPrinterDataFromPort(port->hPort, controlId, valueName, inBuffer,
                                                      inSize, outBuffer, outSize, returned);
}

BOOL PjlMonitorBase::WriteString(PORTENTRY& port, std::string_view text) {
  // A port monitor may take part of the bytes; the rest follows until it
  // takes none.
  while (!text.empty()) {
    DWORD written = 0;
    auto* bytes = reinterpret_cast<LPBYTE>(const_cast<char*>(text.data()));
    if (!port.portMonitor.pfnWritePort(port.hPort, bytes, static_cast<DWORD>(text.size()), &written)) {
      return FALSE;
    }
    if (written == 0) return Fail(ERROR_WRITE_FAULT);
    text.remove_prefix(std::min<size_t>(written, text.size()));
  }
  return TRUE;
}

DWORD PjlMonitorBase::ReadReply(PORTENTRY& port, BYTE* buffer, DWORD size) {
  DWORD read = 0;
  if (size == 0) return 0;
  port.portMonitor.pfnReadPort(port.hPort, buffer, size, &read);
  return std::min(read, size);
}

// ---- PjlMonitor ----------------------------------------------------------------------------

BOOL PjlMonitor::InitializeMonitor(LPCWSTR registryRoot) {
  if (!PjlMonitorBase::InitializeMonitor(registryRoot)) return FALSE;
  timing = Timing();
  this->registryRoot = platform::base::View(registryRoot);
  return TRUE;
}

BOOL PjlMonitor::OpenPortEx(LPWSTR portName, LPWSTR printerName, PHANDLE handle, LPMONITOR portMonitor) {
  if (!PjlMonitorBase::OpenPortEx(portName, printerName, handle, portMonitor)) return FALSE;
  PORTENTRY* port = static_cast<PORTENTRY*>(*handle);
  if (printerName != nullptr) port->printerName = platform::base::View(printerName);
  // Asked outside the monitor lock: the port monitor may take its own.
  const bool redirected = RedirectedPort(*portMonitor, port->portName);
  try {
    CriticalSectionLock lock(monitorLock);
    port->config = std::make_unique<PORTCONFIG>(port->portName);
    port->config->isNetwork = redirected ? 1 : 0;
    port->config->notNetwork = port->config->isNetwork ? 0 : 1;
  } catch (const std::bad_alloc&) {
    port->portMonitor.pfnClosePort(port->hPort);
    Unlink(port);
    *handle = nullptr;
    return Fail(ERROR_NOT_ENOUGH_MEMORY);
  }
  return TRUE;
}

BOOL PjlMonitor::StartDocPort(HANDLE handle, LPWSTR printerName, DWORD jobId, DWORD level,
                              LPBYTE docInfo) {
  PORTENTRY* port = Entry(handle);
  if (port != nullptr && docInfo != nullptr && (level == 1 || level == 2)) {
    // DOC_INFO_1 and DOC_INFO_2 both begin with the document name.
    LPWSTR docName = reinterpret_cast<DOC_INFO_1W*>(docInfo)->pDocName;
    if (platform::base::View(docName) == kQueryConfigurationDocument) {
      RecordAnswer(*port, Refresh(*port));
      if (printerName != nullptr && printerName[0] != u'\0') {
        WriteConfigToRegistry(*port->config, platform::base::View(printerName));
      }
    }
  }
  return PjlMonitorBase::StartDocPort(handle, printerName, jobId, level, docInfo);
}

BOOL PjlMonitor::ClosePort(HANDLE handle) {
  PORTENTRY* port = Entry(handle);
  if (port == nullptr) return Fail(ERROR_INVALID_PARAMETER);
  {
    CriticalSectionLock lock(monitorLock);
    port->config.reset();
  }
  return PjlMonitorBase::ClosePort(handle);
}

BOOL PjlMonitor::GetPrinterDataFromPort(HANDLE handle, DWORD /*controlId*/, LPWSTR valueName,
                                        LPWSTR /*inBuffer*/, DWORD /*inSize*/, LPWSTR outBuffer,
                                        DWORD outSize, LPDWORD returned) {
  PORTENTRY* port = Entry(handle);
  if (port == nullptr || valueName == nullptr || port->config == nullptr) {
    return Fail(ERROR_INVALID_PARAMETER);
  }
  const std::u16string_view name = platform::base::View(valueName);
  if (name == kRefreshValueName) {
    if (outBuffer == nullptr || outSize < sizeof(DWORD)) return Fail(ERROR_INVALID_PARAMETER);
    port->lastPortError = 0;
    const bool ok = AnswerRefresh(*port);
    const DWORD code = ok ? orv::kRefreshSuccessCode : 0;
    std::memcpy(outBuffer, &code, sizeof(code));
    // A printer that could not be reached says why (the port monitor's
    // error); one that took the query and never answered fails as unknown.
    return ok ? TRUE : Fail(port->lastPortError ? port->lastPortError : ERROR_INVALID_PARAMETER);
  }
  Answer answer = AnswerValue(*port->config, name, outBuffer, outSize, returned);
  return answer.ok ? TRUE : Fail(answer.error);
}

std::u16string PjlMonitor::PortKeyPath(const PORTENTRY& port) const {
  return registryRoot + u"\\Ports\\" + KeyName(port.portName);
}

DWORD PjlMonitor::AnswerValidity(const PORTENTRY& port) const {
  // The port's own setting, else the monitor's, else the default.
  for (const std::u16string& path : {PortKeyPath(port), registryRoot}) {
    platform::registry::Key key;
    if (key.Open(HKEY_LOCAL_MACHINE, path) != ERROR_SUCCESS) continue;
    if (auto seconds = platform::registry::ReadDword(key.get(), kAnswerValidityValue)) return *seconds;
  }
  return kDefaultAnswerValiditySeconds;
}

bool PjlMonitor::AnswerIsFresh(const PORTENTRY& port) const {
  const DWORD validity = AnswerValidity(port);
  if (validity == 0 || registryRoot.empty()) return false;
  platform::registry::Key key;
  if (key.Open(HKEY_LOCAL_MACHINE, PortKeyPath(port)) != ERROR_SUCCESS) return false;
  auto last = platform::registry::ReadValue(key.get(), kLastAnswerValue);
  if (!last || last->type != REG_QWORD || last->data.size() != sizeof(int64_t)) return false;
  int64_t at = 0;
  std::memcpy(&at, last->data.data(), sizeof at);
  const int64_t age = NowMs() - at;
  if (age < 0 || age >= int64_t{validity} * 1000) return false;
  // The device page's Refresh clears what was learnt: then the printer is
  // asked. The values of the last answer are either this monitor's own or,
  // when another process asked, the printer data a user-mode reader stored.
  const Stored stored = StoredConfiguration(port.printerName);
  if (stored == Stored::Cleared) return false;
  return port.config->valid == 1 || stored == Stored::Answered;
}

void PjlMonitor::RecordAnswer(const PORTENTRY& port, bool answered) const {
  if (registryRoot.empty()) return;
  platform::registry::Key key;
  if (key.Create(HKEY_LOCAL_MACHINE, PortKeyPath(port)) != ERROR_SUCCESS) return;
  if (answered) {
    const int64_t at = NowMs();
    platform::registry::WriteValue(key.get(), kLastAnswerValue, REG_QWORD, &at, sizeof at);
  } else {
    // A query nobody answered is never the last answer.
    RegDeleteValueW(key.get(), kLastAnswerValue);
  }
}

bool PjlMonitor::AnswerRefresh(PORTENTRY& port) {
  if (AnswerIsFresh(port)) return true;
  const bool ok = Refresh(port);
  RecordAnswer(port, ok);
  return ok;
}

bool PjlMonitor::Refresh(PORTENTRY& port) {
  {
    CriticalSectionLock lock(monitorLock);
    BeginRefresh(*port.config);
  }
  // Held for every batch, so a refresh never interleaves with a job or
  // another refresh on this port; waits without time-out for a job to end.
  WaitForSingleObject(port.portLock.get(), INFINITE);
  // Released once, after the last batch, also when a batch throws.
  struct Release {
    HANDLE lock;
    ~Release() { SetEvent(lock); }
  } release{port.portLock.get()};
  port.lastPortError = 0;
  port.unendedReply = false;
  bool ok = RunBatch(port, kFirstBatch);
  // Only a GFI finisher describes itself and its programs. A printer that
  // did not end a reply of the first batch is not asked again (it would
  // make the finisher's reply wait as long): its description is missing,
  // as when that batch fails.
  if (ok && port.config->finisher != nullptr && platform::base::View(port.config->finisher) == u"GFI Finisher") {
    ok = !port.unendedReply && RunBatch(port, kFinisherBatch);
  }
  return ok;
}

bool PjlMonitor::RunBatch(PORTENTRY& port, std::span<const std::string_view> queries) {
  PORTCONFIG& config = *port.config;
  std::vector<BYTE> buffer(kReplyBufferSize);
  const DWORD capacity = kReplyBufferSize - 1;
  DWORD used = 0;
  port.batchDeadline = GetTickCount64() + timing.batchDeadline;
  for (std::string_view query : queries) {
    if (config.isNetwork) break;
    // A full buffer has no room for another reply: its query is not sent.
    if (used == capacity) break;
    if (GetTickCount64() >= port.batchDeadline) {
      port.lastPortError = ERROR_TIMEOUT;
      break;
    }
    try {
      if (!WriteString(port, query)) {
        port.lastPortError = GetLastError();
        break;
      }
      if (config.isLpt) Sleep(timing.writePauseLpt);
      DWORD got = ReadReply(port, buffer.data() + used, capacity - used);
      if (got == 0) {
        config.notNetwork = 0;
        break;
      }
      config.notNetwork = 1;
      const bool finished = std::find(buffer.begin() + used, buffer.begin() + used + got, kFormFeed) !=
                            buffer.begin() + used + got;
      used += got;
      if (config.isLpt) Sleep(timing.replyPauseLpt);
      // A printer that did not end this reply will not end the next ones
      // either: each would wait as long again.
      if (!finished) port.unendedReply = true;
      if (!finished || port.lastPortError == ERROR_TIMEOUT) break;
    } catch (...) {
      break;
    }
  }
  if (used == 0) return false;
  TokenList tokens = ParseReplies({buffer.data(), used});
  {
    CriticalSectionLock lock(monitorLock);
    ApplyTokens(config, tokens.View(), {buffer.data(), used});
  }
  // What came is used; an answer the printer did not finish in time is no
  // answer.
  return port.lastPortError != ERROR_TIMEOUT;
}

DWORD PjlMonitor::ReadReply(PORTENTRY& port, BYTE* buffer, DWORD size) {
  DWORD total = 0;
  DWORD formFeeds = 0;
  DWORD failures = 0;
  ULONGLONG lastByte = GetTickCount64();
  // A full buffer ends the reply: the rest is never read over what came.
  while (total < size) {
    DWORD got = 0;
    SetLastError(ERROR_SUCCESS);
    BOOL ok = port.portMonitor.pfnReadPort(port.hPort, buffer + total, size - total, &got);
    // The port monitor's own deadline for a reply it did not see finished.
    if (!ok && GetLastError() == ERROR_TIMEOUT) port.lastPortError = ERROR_TIMEOUT;
    got = std::min(got, size - total);
    formFeeds += static_cast<DWORD>(std::count(buffer + total, buffer + total + got, kFormFeed));
    total += got;
    Sleep(timing.readPause);
    if (port.config->isLpt) Sleep(timing.readPause);
    if (!ok && ++failures > timing.failedReadsAllowed) break;
    if (formFeeds >= timing.replyEndsNeeded) break;
    ULONGLONG now = GetTickCount64();
    if (port.batchDeadline != 0 && now >= port.batchDeadline) {
      port.lastPortError = ERROR_TIMEOUT;
      break;
    }
    if (got > 0) {
      lastByte = now;
    } else if (now - lastByte >= timing.replyIdleLimit) {
      break;
    }
  }
  return total;
}

}  // namespace orv::pjlmon
