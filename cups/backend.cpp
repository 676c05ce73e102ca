// orv: the despool side of a CUPS queue, a CUPS backend. Run as
//   orv job-id user title copies options [file]
// with DEVICE_URI=orv://HOST[:PORT], it asks the printer for its
// configuration through PJLMON, sends the job bytes CUPS gives it (the
// filter's output) through PJLMON and SOCKMON, reports the printer's state
// in CUPS status lines and exits with the CUPS backend codes. Run without
// arguments it lists the printers it can reach through the root's ports.
//
// cupsd runs a backend that only its owner may execute as root; the port
// monitor's echo check needs a raw ICMP socket. The backend then becomes
// the owner of the root (the user cupsd runs filters as) and keeps only the
// right to open raw sockets, so every file in the root stays that user's.
#include <fcntl.h>
#include <grp.h>
#include <linux/capability.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "cups/cups_job.h"
#include "cups/ppd.h"
#include "cups/queue.h"
#include "platform/include/host/files.h"
#include "platform/include/host/registry.h"
#include "settings/devmode.h"
#include "settings/printer_data.h"
#include "settings/refresh_code.h"

namespace {

using namespace orv;
using orv::cups::Status;
using platform::base::FromUtf8;
using platform::base::ToUtf8;

constexpr const char16_t* kNetPortMonitor = u"ORV Net Port";
constexpr int kDefaultTcpPort = 2000;
// How long a job waits for a printer that does not answer, asking again
// every few seconds, before it goes back to the queue.
constexpr auto kDownWait = std::chrono::seconds(10);
constexpr auto kDownAskEvery = std::chrono::seconds(2);

struct Uri {
  std::string host;
  int port = kDefaultTcpPort;
};

// orv://HOST[:PORT]; a host is a name or an IPv4 address.
std::optional<Uri> ParseUri(const std::string& uri) {
  constexpr std::string_view scheme = "orv://";
  if (!uri.starts_with(scheme)) return std::nullopt;
  std::string rest = uri.substr(scheme.size());
  while (!rest.empty() && rest.back() == '/') rest.pop_back();
  Uri out;
  if (const size_t colon = rest.find(':'); colon != std::string::npos) {
    const std::string port = rest.substr(colon + 1);
    if (port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
    out.port = std::atoi(port.c_str());
    if (out.port < 1 || out.port > 65535) return std::nullopt;
    rest.resize(colon);
  }
  if (rest.empty() || rest.size() > 253 ||
      rest.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.-") != std::string::npos)
    return std::nullopt;
  out.host = rest;
  return out;
}

std::u16string NetPortKey(std::u16string_view port) {
  return std::u16string(platform::spooler::kMonitorsKey) + u"\\" + kNetPortMonitor + u"\\" + std::u16string(port);
}

// As root: become the root folder's owner, keeping CAP_NET_RAW. Before the
// root is first used: it is checked to be the running user's own.
void BecomeRootOwner() {
  if (geteuid() != 0) return;
  struct stat st {};
  if (::stat(cups::CupsRoot().c_str(), &st) != 0 || st.st_uid == 0) return;
  ::prctl(PR_SET_KEEPCAPS, 1, 0, 0, 0);
  if (::setgroups(0, nullptr) != 0 || ::setgid(st.st_gid) != 0 || ::setuid(st.st_uid) != 0) {
    Status("ERROR:", std::string("cannot become the owner of the root: ") + std::strerror(errno));
    std::exit(cups::kBackendStop);
  }
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[2] = {};
  data[CAP_NET_RAW / 32].effective = data[CAP_NET_RAW / 32].permitted = 1u << (CAP_NET_RAW % 32);
  if (::syscall(SYS_capset, &header, data) != 0)
    Status("DEBUG:", "raw sockets are not kept: the echo check will fail");
}

int ListDevices() {
  std::printf("network %s \"Unknown\" \"ORV wide-format printer (PJL over TCP)\"\n", cups::kBackendName);
  std::fflush(stdout);
  BecomeRootOwner();
  platform::files::SetRoot(cups::CupsRoot());
  DWORD needed = 0, count = 0;
  EnumPortsW(nullptr, 2, nullptr, 0, &needed, &count);
  std::vector<BYTE> buffer(needed);
  if (needed == 0 || !EnumPortsW(nullptr, 2, buffer.data(), needed, &needed, &count)) return 0;
  const auto* info = reinterpret_cast<const PORT_INFO_2W*>(buffer.data());
  for (DWORD i = 0; i < count; ++i) {
    std::u16string name(platform::base::View(info[i].pPortName));
    platform::registry::Key key;
    if (!platform::base::EqualsIgnoreCase(platform::base::View(info[i].pMonitorName), kNetPortMonitor) ||
        key.Open(HKEY_LOCAL_MACHINE, NetPortKey(name)) != ERROR_SUCCESS)
      continue;
    const std::string address = ToUtf8(platform::registry::ReadString(key.get(), u"Address").value_or(name));
    const DWORD port = platform::registry::ReadDword(key.get(), u"Port").value_or(kDefaultTcpPort);
    if (!ParseUri("orv://" + address)) continue;
    std::string model = "Unknown";
    for (const std::u16string& printer : platform::spooler::PrinterNames())
      if (platform::base::EqualsIgnoreCase(cups::PrinterValue(printer, u"Port"), name))
        model = ToUtf8(cups::PrinterValue(printer, u"Printer Driver"));
    std::printf("network orv://%s:%u \"%s\" \"ORV %s\" \"MFG:ORV;MDL:%s;\" \"\"\n", address.c_str(), port,
                cups::PjlSafe(model).c_str(), address.c_str(), cups::PjlSafe(model).c_str());
  }
  platform::spooler::CloseMonitors();
  return 0;
}

// The rolls the printer reported, as IPP media names.
std::string MediaReady(const settings::DMEXTRA& x) {
  std::string ready;
  for (int i = 0; i < x.dmxNumRolls && i < settings::kMaxRolls; ++i) {
    const long width = cups::RollWidth(static_cast<int>(x.dmxRollSize[i]));
    if (width <= 0) continue;
    char name[64];
    std::snprintf(name, sizeof name, "roll_%d_%ld.%ldx3276.7mm", i + 1, width / 10, width % 10);
    ready += (ready.empty() ? "" : ",") + std::string(name);
  }
  return ready;
}

// The configuration query the property pages' Refresh makes; false when
// the printer did not answer.
bool QueryConfiguration(HANDLE printer, const std::u16string& name, const std::string& queue) {
  settings::DevmodeWrapper wrapper;
  wrapper.LoadPrinterDevmode(printer, name.c_str());
  wrapper.ClearQueriedData(printer);
  DWORD code = 0, type = 0, needed = 0;
  std::u16string request = settings::kRefreshRequestValue;
  const DWORD rc = GetPrinterDataW(printer, request.data(), &type, reinterpret_cast<LPBYTE>(&code), sizeof code, &needed);
  const bool answered = rc == ERROR_SUCCESS && type == REG_DWORD && code == kRefreshSuccessCode;
  settings::WriteText(printer, settings::kBiDiValue, settings::OnOffText(answered));
  if (!answered) return false;
  settings::WriteDword(printer, request, code);
  wrapper.ReadPrinterData(printer);
  {
    // What the printer said becomes the queue printer's, for the filter's
    // next job (firmware level, rolls, accounting), between its jobs.
    cups::QueueLock lock(queue);
    std::u16string queueName = FromUtf8(queue);
    HANDLE raw = nullptr;
    if (OpenPrinterW(queueName.data(), &raw, nullptr)) {
      platform::spooler::UniquePrinter queuePrinter(raw);
      wrapper.WritePrinterData(queuePrinter.get());
      settings::PrinterDataReader reader(printer);
      if (auto accounting = reader.Text(settings::kAccountingValue))
        settings::WriteText(queuePrinter.get(), settings::kAccountingValue, *accounting);
    }
  }
  const settings::DMEXTRA& x = *wrapper.Extra();
  const std::string ready = MediaReady(x);
  if (!ready.empty()) Status("ATTR:", "media-ready=" + ready);
  bool empty = x.dmxNumRolls == 0;
  for (int i = 0; i < x.dmxNumRolls && i < settings::kMaxRolls; ++i) empty = empty || x.dmxRollStat[i] != 1;
  Status("STATE:", empty ? "+media-empty-warning" : "-media-empty-warning");
  Status("INFO:", "printer ready, firmware level " + std::to_string(x.dmxFirmwareRevision) + ", " +
                      std::to_string(x.dmxNumRolls) + (x.dmxNumRolls == 1 ? " roll" : " rolls"));
  return true;
}

// CUPS cancelled (or held) the job before any of it went to the printer.
int CancelledUnsent(const std::string& host) {
  Status("INFO:", "job cancelled; nothing was sent to " + host);
  return cups::kBackendCancel;
}

int Backend(int argc, char** argv) {
  // cupsd stops a job (cancel, hold) with SIGTERM, and kills the backend a
  // while later: a job being sent stops at its next write and the printer
  // gets the end of the job, so that it does not wait for the rest.
  platform::spooler::StopOnSignals stopOnCancel("INFO: the job is being stopped\n", {SIGTERM});
  const char* deviceUri = std::getenv("DEVICE_URI");
  const std::string uriText = deviceUri ? deviceUri : argv[0];
  const auto uri = ParseUri(uriText);
  if (!uri) {
    Status("ERROR:", "not an orv://HOST[:PORT] device URI");
    return cups::kBackendStop;
  }
  BecomeRootOwner();
  platform::files::SetRoot(cups::CupsRoot());

  std::string queue;
  platform::spooler::UniquePrinter printer = cups::OpenQueuePrinter(&queue, true);
  if (!printer) return cups::kBackendStop;
  const std::u16string name = cups::DespoolPrinterName(FromUtf8(queue));
  const std::u16string port = cups::PrinterValue(name, u"Port");
  {
    platform::registry::Key key;
    if (!platform::base::EqualsIgnoreCase(port, FromUtf8(uri->host)) ||
        key.Open(HKEY_LOCAL_MACHINE, NetPortKey(port), KEY_ALL_ACCESS) != ERROR_SUCCESS) {
      Status("ERROR:", "queue " + queue + " prints to port " + ToUtf8(port) + ", not to " + uri->host +
                           " (run orv cups add again)");
      return cups::kBackendStop;
    }
    // The URI's TCP port holds: lpadmin -v changes it without the root.
    platform::registry::WriteDword(key.get(), u"Port", static_cast<DWORD>(uri->port));
  }

  int input = STDIN_FILENO;
  if (argc == 7 && (input = ::open(argv[6], O_RDONLY | O_CLOEXEC)) < 0) {
    Status("ERROR:", std::string("cannot read the job file: ") + std::strerror(errno));
    return cups::kBackendFailed;
  }

  platform::spooler::UseLanguageMonitorForPrinterData();
  Status("INFO:", "asking " + uri->host + " for its configuration");
  if (!QueryConfiguration(printer.get(), name, queue)) {
    // cupsd drops a network printer's offline-report as the backend ends,
    // so the backend stays a while and asks again: meanwhile lpstat shows
    // the printer offline and why. Then the queue's error policy holds.
    const std::string where = uri->host + ":" + std::to_string(uri->port);
    Status("STATE:", "+offline-report");
    Status("INFO:", "printer " + where + " does not answer; asking again");
    const auto until = std::chrono::steady_clock::now() + kDownWait;
    bool answered = false;
    while (!answered && !platform::spooler::StopRequested() && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(kDownAskEvery);
      answered = QueryConfiguration(printer.get(), name, queue);
    }
    if (!answered && platform::spooler::StopRequested()) return CancelledUnsent(uri->host);
    if (!answered) {
      Status("INFO:", "printer " + where + " does not answer; CUPS tries the job again later");
      return cups::kBackendFailed;
    }
  }
  Status("STATE:", "-offline-report");
  if (platform::spooler::StopRequested()) return CancelledUnsent(uri->host);

  auto readSome = [input](std::vector<char>& buffer) {
    ssize_t got = 0;
    do got = ::read(input, buffer.data(), buffer.size());
    while (got < 0 && errno == EINTR);
    return got;
  };
  std::vector<char> buffer(1 << 16);
  ssize_t got = readSome(buffer);
  if (platform::spooler::StopRequested()) return CancelledUnsent(uri->host);
  if (got == 0) {
    // The filter wrote nothing (it failed, and CUPS stops the job): no empty
    // job goes to the printer, and nothing is reported sent.
    Status("INFO:", "no job bytes came from the filter; nothing sent to " + uri->host);
    return cups::kBackendOk;
  }
  std::u16string docName = FromUtf8(cups::PjlSafe(argv[3])), datatype = u"RAW";
  DOC_INFO_1W doc{docName.data(), nullptr, datatype.data()};
  const DWORD job = got < 0 ? 0 : StartDocPrinterW(printer.get(), 1, reinterpret_cast<LPBYTE>(&doc));
  if (got < 0) {
    Status("ERROR:", std::string("cannot read the job: ") + std::strerror(errno));
    return cups::kBackendFailed;
  }
  if (job == 0) {
    Status("ERROR:", "the job did not start in the spooler (error " + std::to_string(GetLastError()) + ")");
    return cups::kBackendFailed;
  }
  platform::spooler::SetDespoolProgress([](DWORD, uint64_t sent, uint64_t total) {
    Status("INFO:", std::to_string(sent) + " of " + std::to_string(total) + " bytes sent");
  });
  bool written = true;
  while (written && got > 0) {
    if (platform::spooler::StopRequested()) break;
    DWORD done = 0;
    written = WritePrinter(printer.get(), buffer.data(), static_cast<DWORD>(got), &done) && done == got;
    if (written) got = readSome(buffer);
  }
  // Cancelled while the filter's output was still being read (the filter,
  // stopped too, may have ended its output early): nothing is sent.
  if (platform::spooler::StopRequested()) {
    AbortPrinter(printer.get());
    platform::spooler::SetDespoolProgress(nullptr);
    return CancelledUnsent(uri->host);
  }
  if (!written || got < 0) {
    AbortPrinter(printer.get());
    Status("ERROR:", "the job could not be read or spooled");
    return cups::kBackendFailed;
  }
  EndDocPrinter(printer.get());
  platform::spooler::SetDespoolProgress(nullptr);
  const auto ended = platform::spooler::LastEndedJob();
  const bool stopped = ended && ((ended->state == platform::spooler::JobState::Error &&
                                  ended->error == ERROR_OPERATION_ABORTED) ||
                                 ended->state == platform::spooler::JobState::Cancelled);
  if (stopped) {
    // CUPS owns the job: the spooler's copy goes to the history as
    // cancelled rather than wait in the spool to be sent again.
    if (ended->state != platform::spooler::JobState::Cancelled) platform::spooler::CancelJob(ended->id);
    Status("INFO:", "job cancelled after " + std::to_string(ended->sent) + " of " + std::to_string(ended->size) +
                        " bytes; " + uri->host + " was sent the end of the job");
    return cups::kBackendCancel;
  }
  if (!ended || ended->state != platform::spooler::JobState::Printed) {
    // CUPS keeps its own copy of the job; the spooler's is not kept twice.
    if (ended) platform::spooler::CancelJob(ended->id);
    Status("STATE:", "+connecting-to-device");
    Status("INFO:", "printer " + uri->host + " stopped taking the job (error " +
                        std::to_string(ended ? ended->error : 0) + "); CUPS sends it again");
    return cups::kBackendFailed;
  }
  Status("STATE:", "-connecting-to-device");
  Status("INFO:", "job sent to " + uri->host);
  return cups::kBackendOk;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 1) return ListDevices();
  if (argc < 6 || argc > 7) {
    std::fprintf(stderr, "Usage: %s job-id user title copies options [file]\n", argv[0]);
    return cups::kBackendFailed;
  }
  int rc = cups::kBackendFailed;
  try {
    rc = Backend(argc, argv);
  } catch (const std::exception& e) {
    Status("ERROR:", e.what());
  }
  platform::spooler::CloseMonitors();
  return rc;
}
