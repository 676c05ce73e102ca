// The TCP/IP port monitor: its ports (kept in the registry below the
// monitor's key), the port functions of the spooler's MONITOR table, and the
// data path of each port over a CBlockingSocket.
#pragma once

#include <memory>
#include <string>

#include "platform/include/host/handle_table.h"
#include "platform/include/host/spooler.h"
#include "platform/include/winbase.h"
#include "platform/include/winsplp.h"
#include "sockmon/blocking_socket.h"
#include "sockmon/port_dialogs.h"

// The spooler's device-ID query of GetPrinterDataFromPort.
#ifndef IOCTL_PAR_QUERY_DEVICE_ID
#define IOCTL_PAR_QUERY_DEVICE_ID 0x0016000Cu
#endif

namespace orv::sockmon {

inline constexpr DWORD kPortSignature = 0x5450;  // "PT"
inline constexpr DWORD kPortJobConnected = 0x8;   // PORTNODE flags bit 3
inline constexpr DWORD kDefaultTcpPort = 2000;
inline constexpr DWORD kDefaultTimeout = 30;
inline constexpr int kAddressLength = 256;  // UTF-16 units with the NUL

// The connection record of an open port.
struct PORTLINK {
  WCHAR address[kAddressLength];  // host name or dotted IPv4 address
  DWORD port;                     // TCP port (used as 16 bits)
  DWORD timeout;                  // seconds for each send and each receive
  CBlockingSocket socket;
};

// One port of the monitor; while it is open its address is the handle the
// spooler holds.
struct PORTNODE {
  DWORD signature = kPortSignature;
  std::u16string name;
  DWORD flags = 0;
  std::u16string printerName;                // of the running job
  platform::spooler::UniquePrinter printer;  // opened for the running job
  DWORD jobId = 0;
  std::unique_ptr<PORTLINK> link;  // while the port is open
};

using PortTable = platform::base::HandleTable<PORTNODE, &PORTNODE::signature, kPortSignature>;

// The values of a port's registry key.
struct PortConfig {
  std::u16string address;
  DWORD port = kDefaultTcpPort;
  DWORD timeout = kDefaultTimeout;
};

class PortMonitor {
 public:
  PortMonitor() = default;
  virtual ~PortMonitor();
  PortMonitor(const PortMonitor&) = delete;
  PortMonitor& operator=(const PortMonitor&) = delete;

  // Takes every text from the resource module and creates the monitor lock.
  virtual BOOL Initialize(HINSTANCE resourceModule);
  // Frees the ports and the lock.
  virtual void Terminate();
  // Builds the port list from the subkeys of HKLM\registryRoot.
  virtual BOOL InitializeMonitor(LPCWSTR registryRoot);
  virtual BOOL EnumPorts(LPWSTR server, DWORD level, LPBYTE ports, DWORD size, LPDWORD needed,
                         LPDWORD returned);
  // Dialog 129, then the port added as AddPortForAddress does and dialog 130
  // shown for it. Cancel: FALSE with ERROR_CANCELLED.
  virtual BOOL AddPort(LPWSTR server, HWND window, LPWSTR monitorName);
  virtual BOOL DeletePort(LPWSTR server, HWND window, LPWSTR portName);
  // Dialog 130 with the port's time-out; OK writes it (SetPortTimeout).
  // Cancel: FALSE with ERROR_CANCELLED.
  virtual BOOL ConfigurePort(LPWSTR server, HWND window, LPWSTR portName);
  virtual BOOL AddPortEx(LPWSTR server, DWORD level, LPBYTE portInfo, LPWSTR monitorName);
  virtual BOOL OpenPort(LPWSTR portName, PHANDLE handle);
  virtual BOOL OpenPortEx(LPWSTR portName, LPWSTR printerName, PHANDLE handle, LPMONITOR monitor);
  virtual BOOL StartDocPort(HANDLE port, LPWSTR printerName, DWORD jobId, DWORD level, LPBYTE docInfo);
  virtual BOOL WritePort(HANDLE port, LPBYTE buffer, DWORD size, LPDWORD written);
  virtual BOOL ReadPort(HANDLE port, LPBYTE buffer, DWORD size, LPDWORD read);
  virtual BOOL EndDocPort(HANDLE port);
  virtual BOOL ClosePort(HANDLE port);
  virtual BOOL SetPortTimeOuts(HANDLE port, LPCOMMTIMEOUTS timeouts, DWORD reserved);
  virtual BOOL GetPrinterDataFromPort(HANDLE port, DWORD controlId, LPWSTR valueName, LPWSTR inBuffer,
                                      DWORD inSize, LPWSTR outBuffer, DWORD outSize, LPDWORD returned);

  // The add-port dialog's work once it has an address and a TCP port: the
  // port named with text 503, the clash check with message 301 (TRUE
  // without change), the node and its registry values (time-out 30).
  // *added (when given) says whether a port was added; *name is its name.
  BOOL AddPortForAddress(LPWSTR server, std::u16string_view address, DWORD tcpPort, bool* added = nullptr,
                         std::u16string* name = nullptr);

  // The configuration dialog's work once it has a time-out: the port's
  // values read (defaults where missing), the time-out replaced, and all of
  // them written back, the key created if missing. The result of the write.
  BOOL SetPortTimeout(std::u16string_view portName, DWORD timeout);

  // Texts of the resource module.
  const std::u16string& MonitorName() const { return monitorName; }
  const std::u16string& PortDescription() const { return portDescription; }
  std::u16string Text(UINT id) const;
  // "System\...\Monitors\" + monitor name + "\" + port name, below HKLM.
  std::u16string PortKeyPath(std::u16string_view portName) const;

  bool ReadPortConfig(std::u16string_view portName, PortConfig* config) const;
  LONG WritePortConfig(std::u16string_view portName, const PortConfig& config) const;

  void SetHelpFile(std::u16string path) { helpFile = std::move(path); }
  const std::u16string& HelpFile() const { return helpFile; }
  bool Initialized() const { return lockReady; }
  // Where the dialogs come from and what their messages say.
  DialogContext Dialogs() const { return DialogContext{resources, helpFile, monitorName}; }

 private:
  PORTNODE* FindLocked(std::u16string_view name) const;
  // The new port, or nullptr when there is no memory for it.
  PORTNODE* AppendLocked(std::u16string_view name);
  // The open port behind a handle, or nullptr with ERROR_INVALID_HANDLE.
  PORTNODE* PortOf(HANDLE handle);
  // Whether the spooler already knows a port of that name; ERROR_SUCCESS or
  // the error of loading its router.
  DWORD SpoolerKnowsPort(LPWSTR server, std::u16string_view name, bool* known) const;
  bool ReadLink(const PORTNODE* node, PORTLINK* link) const;
  // Creates a stream socket on the link and connects it to the port's printer.
  void ConnectLink(PORTLINK* link) const;
  void EndJob(PORTNODE* node);

  HINSTANCE resources = nullptr;
  std::u16string monitorName, portDescription, monitorsKey, portNameFormat;
  std::u16string helpFile;
  CRITICAL_SECTION lock{};
  bool lockReady = false;
  PortTable portNodes;  // in the order they were added
  // Ports deleted while open: freed when they are closed.
  PortTable detached;
};

// The name of the resource module for a language: "SOCKM" + the language's
// three-letter abbreviation + ".DLL".
std::u16string ResourceModuleName(LANGID language);
// The abbreviation of a primary language identifier; empty when unknown.
std::u16string_view LanguageAbbreviation(WORD primaryLanguage);
// The help file: the module's path with the file name made of stem (without
// extension) and ".HLP".
std::u16string HelpFilePath(std::u16string_view modulePath, std::u16string_view stem);

// A message box without owner: OK and the icon of type (MB_ICON*).
void ShowMessage(std::u16string_view caption, std::u16string_view text, UINT type);

}  // namespace orv::sockmon
