// The PJL language monitor: sits between the spooler and the port monitor of
// the printer's port, passes jobs through unchanged, reports them printed at
// their end, serialises jobs and configuration queries on one port, and
// answers printer data requests from what the printer reports.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "pjlmon/port_config.h"
#include "platform/include/host/base.h"
#include "platform/include/host/handle_table.h"
#include "platform/include/host/spooler.h"
#include "platform/include/winbase.h"
#include "platform/include/winsplp.h"

namespace orv::pjlmon {

inline constexpr DWORD kPortSignature = 0x4F4A;  // "JO"
inline constexpr DWORD kPortBusy = 0x1;          // PORTENTRY flags: a job is in progress
inline constexpr DWORD kJobStarted = 0x1;        // JOBENTRY flags

// The document name that makes a job refresh the configuration and store it
// in the printer's registry data before it is printed.
inline constexpr std::u16string_view kQueryConfigurationDocument = u"ORV Query Configuration";
inline constexpr std::u16string_view kRefreshValueName = u"UILMRefreshRegistryString";

struct JOBENTRY {
  std::u16string printerName;
  platform::spooler::UniquePrinter printer;  // to report the job printed
  DWORD jobId = 0;
  DWORD flags = 0;
};

// An open port; its address is the handle the spooler holds.
struct PORTENTRY {
  DWORD signature = kPortSignature;
  std::u16string portName;
  DWORD flags = 0;
  std::vector<std::unique_ptr<JOBENTRY>> jobs;
  HANDLE hPort = nullptr;
  // Auto-reset, created signalled: whoever holds it owns the port (a job
  // from StartDocPort to EndDocPort, or a configuration query).
  platform::base::UniqueKernelHandle portLock;
  std::unique_ptr<PORTCONFIG> config;
  MONITOR portMonitor{};
  // The printer the spooler opened the port for; its stored refresh request
  // tells whether the configuration was cleared since the last answer.
  std::u16string printerName;
  // Why the last query batch ended early: the port monitor's error of the
  // write that failed, or ERROR_TIMEOUT when the printer did not finish its
  // answer in time.
  DWORD lastPortError = 0;
  ULONGLONG batchDeadline = 0;  // tick count at which the running batch ends
  bool unendedReply = false;    // a reply of the running refresh lacked its form feed
};

using PortTable = platform::base::HandleTable<PORTENTRY, &PORTENTRY::signature, kPortSignature>;

// Pacing of the configuration query. The first five are the printer
// protocol's; the idle limit bounds a reply from a port monitor whose
// ReadPort keeps succeeding with no data, and the batch deadline a batch as
// a whole (the port monitor bounds each of its reads by the port's
// time-out, 30 s unless set).
struct Timing {
  DWORD readPause = 35;         // ms after every read call, twice on LPT ports
  DWORD writePauseLpt = 75;     // ms after every query written to an LPT port
  DWORD replyPauseLpt = 75;     // ms after every reply read from an LPT port
  DWORD failedReadsAllowed = 0; // the first failing read ends a reply
  DWORD replyEndsNeeded = 1;    // the first form feed ends a reply
  DWORD replyIdleLimit = 10000; // ms without a byte that end a reply
  DWORD batchDeadline = 120000; // ms for all the replies of one batch
};

class PjlMonitorBase {
 public:
  PjlMonitorBase() = default;
  virtual ~PjlMonitorBase();
  PjlMonitorBase(const PjlMonitorBase&) = delete;
  PjlMonitorBase& operator=(const PjlMonitorBase&) = delete;

  // Keeps the module handle and creates the monitor lock; runs once.
  virtual void Initialize(HMODULE module);
  virtual void Terminate();
  virtual BOOL InitializeMonitor(LPCWSTR registryRoot);
  virtual BOOL OpenPortEx(LPWSTR portName, LPWSTR printerName, PHANDLE handle, LPMONITOR portMonitor);
  virtual BOOL StartDocPort(HANDLE handle, LPWSTR printerName, DWORD jobId, DWORD level, LPBYTE docInfo);
  virtual BOOL WritePort(HANDLE handle, LPBYTE buffer, DWORD size, LPDWORD written);
  virtual BOOL ReadPort(HANDLE handle, LPBYTE buffer, DWORD size, LPDWORD read);
  virtual BOOL EndDocPort(HANDLE handle);
  virtual BOOL ClosePort(HANDLE handle);
  virtual BOOL GetPrinterDataFromPort(HANDLE handle, DWORD controlId, LPWSTR valueName,
                                      LPWSTR inBuffer, DWORD inSize, LPWSTR outBuffer, DWORD outSize,
                                      LPDWORD returned);
  // Writes the bytes of text, without its terminator, through WritePort.
  virtual BOOL WriteString(PORTENTRY& port, std::string_view text);
  // Reads into buffer; returns the number of bytes read.
  virtual DWORD ReadReply(PORTENTRY& port, BYTE* buffer, DWORD size);

  bool Initialized() const { return initialized; }

 protected:
  // The open port behind a handle, or nullptr for NULL, a closed port or a
  // handle that is not one of ours.
  PORTENTRY* Entry(HANDLE handle);
  // Takes the port out of the table; its handle is refused from then on.
  std::unique_ptr<PORTENTRY> Unlink(PORTENTRY* entry);

  HMODULE module = nullptr;
  bool initialized = false;
  CRITICAL_SECTION monitorLock{};
  PortTable ports;  // under monitorLock
  Timing timing;
};

class PjlMonitor : public PjlMonitorBase {
 public:
  BOOL InitializeMonitor(LPCWSTR registryRoot) override;
  BOOL OpenPortEx(LPWSTR portName, LPWSTR printerName, PHANDLE handle, LPMONITOR portMonitor) override;
  BOOL StartDocPort(HANDLE handle, LPWSTR printerName, DWORD jobId, DWORD level, LPBYTE docInfo) override;
  BOOL ClosePort(HANDLE handle) override;
  BOOL GetPrinterDataFromPort(HANDLE handle, DWORD controlId, LPWSTR valueName, LPWSTR inBuffer,
                              DWORD inSize, LPWSTR outBuffer, DWORD outSize, LPDWORD returned) override;
  DWORD ReadReply(PORTENTRY& port, BYTE* buffer, DWORD size) override;

  // Runs the query batches on the port; true when every batch read replies.
  bool Refresh(PORTENTRY& port);
  // The refresh request: answered from the last answer while that is younger
  // than the port's answer validity and the printer's configuration was not
  // cleared since; otherwise the printer is asked.
  bool AnswerRefresh(PORTENTRY& port);

  // For tests that need short pauses; InitializeMonitor sets the defaults.
  void SetTiming(const Timing& value) { timing = value; }

 private:
  // The port's settings below the monitor's registry key.
  std::u16string PortKeyPath(const PORTENTRY& port) const;
  DWORD AnswerValidity(const PORTENTRY& port) const;
  bool AnswerIsFresh(const PORTENTRY& port) const;
  void RecordAnswer(const PORTENTRY& port, bool answered) const;

  std::u16string registryRoot;
  bool RunBatch(PORTENTRY& port, std::span<const std::string_view> queries);
};

}  // namespace orv::pjlmon
