// The orv subcommands over the spooler: install, port, printer, print, job.
// cli.cpp parses the arguments into these records; each Run returns the
// process exit code and throws UsageError or CommandError (commands.h).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/include/winbase.h"
#include "tools/orv/commands.h"
#include "tools/orv/printer_options.h"

namespace orv::tool {

struct Install {
  std::string from;  // the folder of the built deliverables; empty: orv's own
};
struct PortAdd {
  std::string host;
  std::optional<int> tcpPort;
  std::optional<int> timeout;
};
struct PortList {
  bool json = false;
};
struct PortSet {
  std::string port;
  std::optional<int> tcpPort;
  std::optional<int> timeout;
};
struct PortDelete {
  std::string port;
};
struct PrinterAdd {
  std::string name;
  std::string driver;
  std::string port;
};
struct PrinterList {
  bool json = false;
};
struct PrinterShow {
  std::string name;
  bool json = false;
};
struct PrinterRefresh {
  std::string name;
  bool json = false;
};
struct PrinterDelete {
  std::string name;
  bool cancelJobs = false;  // cancel the printer's jobs first (else a printer with jobs is kept)
};
struct Print {
  std::string printer;
  // --paper, --copies and the other printer options over the printer's
  // defaults; --paper may also be "auto".
  PrinterOptions options;
  bool landscape = false;
  bool portrait = false;
  std::string output;  // a host file; empty: the printer's port
  bool testPage = false;
  std::string raw;     // a printer job file sent unchanged
  std::vector<std::string> files;  // documents: PDF, SVG, XPS, CBZ, images
  std::string pages;   // "1-3,7"; empty: every page
  bool fit = false;
  std::optional<double> scale;  // percent
  std::string preview;  // a folder: draw the jobs into PNG pictures there and send nothing
  std::string propertiesScript;  // a property-sheet script run over the job's devmode
  // The answers to the printer's accounting dialog; never shown or logged.
  std::optional<std::string> userId, accountId;
};
// orv cups: PPDs, the CUPS filter and backend, and CUPS queues.
struct CupsPpd {
  std::string model;
  std::string printer;  // a printer of the root whose user forms are added
};
struct CupsInstall {
  std::string from;       // the built programs; empty: orv's own folder
  std::string serverBin;  // CUPS's ServerBin; empty: cups-config --serverbin
};
struct CupsAdd {
  std::string name;
  std::string driver;
  std::string host;       // HOST or HOST:PORT
  std::string from;       // the built deliverables for the root; empty: orv's own folder
  std::string owner = "lp";  // the user cupsd runs filters as, who owns the root
};
struct JobList {
  bool all = false;   // also the history of ended jobs
  bool json = false;
};
struct JobShow {
  DWORD id = 0;
  bool json = false;
};
struct JobRetry {
  DWORD id = 0;
  bool force = false;  // also a job that was interrupted and may have printed
};
struct JobCancel {
  std::optional<DWORD> id;
  bool all = false;                    // every job, or every job of printer
  std::optional<std::string> printer;
};

int Run(const Install& command);
int Run(const PortAdd& command);
int Run(const PortList& command);
int Run(const PortSet& command);
int Run(const PortDelete& command);
int Run(const PrinterAdd& command);
int Run(const PrinterList& command);
int Run(const PrinterShow& command);
int Run(const PrinterRefresh& command);
int Run(const PrinterDelete& command);
int Run(const Print& command);
int Run(const CupsPpd& command);
int Run(const CupsInstall& command);
int Run(const CupsAdd& command);
int Run(const JobList& command);
int Run(const JobShow& command);
int Run(const JobRetry& command);
int Run(const JobCancel& command);

// Cancels every job of the printer in the spool (orv printer delete
// --cancel-jobs); throws CommandError for one that cannot be.
void CancelPrinterJobs(const std::string& printer);
// What a Windows error code means, in a few words.
std::string ErrorText(DWORD error);
// Closes the spooler's ports and monitors before the process ends.
void EndSpooler();

// Runs a command (its Run overload) and then lets the spooler close its ports
// and monitors, also when the command throws.
template <class Command>
std::function<int()> SpoolerRunner(const Command& command) {
  return [&command] {
    struct End {
      ~End() { EndSpooler(); }
    } end;
    return Run(command);
  };
}

}  // namespace orv::tool
