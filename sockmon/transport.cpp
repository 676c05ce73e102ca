// The data path of a port: jobs, the language monitor's queries and the
// spooler's device-ID query, as raw TCP to the printer.
#include <algorithm>
#include <chrono>
#include <climits>
#include <cstring>

#include "platform/include/winspool.h"
#include "platform/include/host/base.h"
#include "platform/include/host/export_guard.h"
#include "sockmon/port_monitor.h"

namespace orv::sockmon {
namespace {

using platform::base::Fail;

// The device-ID query: PJL INFO ID between two universal exits.
constexpr char kDeviceIdQuery[] = "\x1b%-12345X@PJL\r\n@PJL INFO ID\r\n\x1b%-12345X";
constexpr DWORD kDeviceIdPauseMs = 300;

// The port's time-out as select() takes it.
int Seconds(const PORTLINK* link) { return static_cast<int>(std::min<DWORD>(link->timeout, INT_MAX)); }

// A reply as a whole: a printer that keeps sending a byte now and then,
// each within the time-out, and never the form feed that ends its reply,
// would otherwise hold the caller for ever.
constexpr ULONGLONG kReplyTimeOuts = 3;
constexpr ULONGLONG kMinReplyDeadlineMs = 1000;
ULONGLONG ReplyDeadlineMs(const PORTLINK* link) {
  return std::max<ULONGLONG>(kReplyTimeOuts * link->timeout * 1000, kMinReplyDeadlineMs);
}

// How long the end of a job waits for the printer to close its side; at
// least a second, so that a time-out of 0 still gives it the moment it
// needs to read the last bytes.
int CloseWaitSeconds(const PORTLINK* link) { return std::max(Seconds(link), 1); }

int Length(DWORD size) { return static_cast<int>(std::min<DWORD>(size, INT_MAX)); }

// The printer's address: a dotted IPv4 address as it stands, anything else
// as a host name. It is only ever given to the resolver.
sockaddr_in ResolveLink(const PORTLINK* link) {
  std::string ansi = platform::base::ToAnsi(platform::base::FieldView(link->address, kAddressLength));
  if (ansi.size() > 254) ansi.resize(254);
  USHORT port = static_cast<USHORT>(link->port & 0xffff);
  ULONG dotted = inet_addr(ansi.c_str());
  if (dotted != INADDR_NONE) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = dotted;
    return address;
  }
  return CBlockingSocket::GetHostByName(ansi.c_str(), port);
}

// A failure of the socket layer: the socket is closed and the thread's last
// error says what went wrong.
BOOL SocketFailed(CBlockingSocket& socket, const CBlockingSocketException& e) {
  socket.Cleanup();
  SetLastError(static_cast<DWORD>(e.error ? e.error : WSAENOTCONN));
  return FALSE;
}

// A socket failure of ReadPort. During a job the read fails with the
// socket's error and the connection is left as it is; outside one the
// query's connection is closed and the bytes that came before are the reply.
BOOL ReadFailed(CBlockingSocket& socket, const CBlockingSocketException& e, bool inJob, int total) {
  if (inJob) {
    SetLastError(static_cast<DWORD>(e.error));
    return FALSE;
  }
  SocketFailed(socket, e);
  return total > 0 ? TRUE : FALSE;
}

}  // namespace

void PortMonitor::ConnectLink(PORTLINK* link) const {
  // A connection a write outside a job left open is replaced.
  link->socket.Cleanup();
  link->socket.Create(SOCK_STREAM);
  link->socket.Connect(ResolveLink(link), Seconds(link));
}

void PortMonitor::EndJob(PORTNODE* node) {
  node->printer.reset();
  node->printerName.clear();
  node->flags &= ~kPortJobConnected;
}

BOOL PortMonitor::StartDocPort(HANDLE port, LPWSTR printerName, DWORD jobId, DWORD, LPBYTE) {
  PORTNODE* node = PortOf(port);
  if (node == nullptr) return FALSE;
  if (node->flags & kPortJobConnected) return Fail(ERROR_BUSY);
  PORTLINK* link = node->link.get();
  // A changed address, TCP port or time-out applies from the next job on.
  ReadLink(node, link);

  node->printerName = platform::base::View(printerName);
  HANDLE printer = nullptr;
  if (!OpenPrinterW(node->printerName.data(), &printer, nullptr)) {
    DWORD error = GetLastError();
    EndJob(node);
    return Fail(error);
  }
  node->printer.reset(printer);
  node->jobId = jobId;
  try {
    ConnectLink(link);
  } catch (const CBlockingSocketException& e) {
    SocketFailed(link->socket, e);
    DWORD error = GetLastError();
    EndJob(node);
    return Fail(error);
  }
  node->flags |= kPortJobConnected;
  return TRUE;
}

BOOL PortMonitor::WritePort(HANDLE port, LPBYTE buffer, DWORD size, LPDWORD written) {
  if (written) *written = 0;
  PORTNODE* node = PortOf(port);
  if (node == nullptr) return FALSE;
  if (written == nullptr || (buffer == nullptr && size > 0)) return Fail(ERROR_INVALID_PARAMETER);
  PORTLINK* link = node->link.get();
  try {
    // Outside a job (a query of the language monitor) each write opens the
    // connection that the next ReadPort reads and closes.
    if (!(node->flags & kPortJobConnected)) ConnectLink(link);
    *written = static_cast<DWORD>(link->socket.Send(reinterpret_cast<const char*>(buffer), Length(size), Seconds(link)));
    return TRUE;
  } catch (const CBlockingSocketException& e) {
    *written = 0;
    return SocketFailed(link->socket, e);
  }
}

BOOL PortMonitor::ReadPort(HANDLE port, LPBYTE buffer, DWORD size, LPDWORD read) {
  if (read) *read = 0;
  PORTNODE* node = PortOf(port);
  if (node == nullptr) return FALSE;
  if (read == nullptr || (buffer == nullptr && size > 0)) return Fail(ERROR_INVALID_PARAMETER);
  PORTLINK* link = node->link.get();
  const bool inJob = (node->flags & kPortJobConnected) != 0;
  const int capacity = Length(size);
  const ULONGLONG timeoutMs = ULONGLONG{link->timeout} * 1000;
  const ULONGLONG deadline = GetTickCount64() + ReplyDeadlineMs(link);
  int total = 0;
  bool late = false;
  try {
    while (total < capacity) {
      const ULONGLONG now = GetTickCount64();
      if (total > 0 && now >= deadline) {
        late = true;
        break;
      }
      const ULONGLONG wait = std::min(timeoutMs, deadline > now ? deadline - now : 0);
      int received = link->socket.Receive(reinterpret_cast<char*>(buffer) + total, capacity - total,
                                          std::chrono::milliseconds(wait));
      if (received == 0) break;  // the printer closed the connection
      total += received;
      *read = static_cast<DWORD>(total);
      if (std::memchr(buffer + total - received, 0x0C, static_cast<size_t>(received))) break;
    }
  } catch (const CBlockingSocketException& e) {
    *read = static_cast<DWORD>(total);
    // A wait the deadline cut short is the deadline's, not the time-out's.
    late = total > 0 && e.operation == "Receive timeout" && GetTickCount64() >= deadline;
    if (!late) return ReadFailed(link->socket, e, inJob, total);
  }
  if (late) {
    // The printer did not finish its reply in time: what came is given,
    // and the caller learns the reply is incomplete.
    if (!inJob) link->socket.Cleanup();
    return Fail(ERROR_TIMEOUT);
  }
  try {
    link->socket.Close();
    // During a job the reply ends the connection; the rest of the job goes
    // over a new one.
    if (inJob) ConnectLink(link);
    return TRUE;
  } catch (const CBlockingSocketException& e) {
    return ReadFailed(link->socket, e, inJob, total);
  }
}

BOOL PortMonitor::EndDocPort(HANDLE port) {
  PORTNODE* node = PortOf(port);
  if (node == nullptr) return FALSE;
  CBlockingSocket& socket = node->link->socket;
  // Without a connection a send or read of the job failed already and said
  // so: the job has not gone to the printer. Without a job there is nothing
  // to deliver, only a query's connection to close.
  const bool inJob = (node->flags & kPortJobConnected) != 0;
  bool delivered = inJob && socket.IsOpen();
  DWORD error = ERROR_SUCCESS;
  if (delivered) {
    try {
      socket.FinishSending(CloseWaitSeconds(node->link.get()));
    } catch (const CBlockingSocketException& e) {
      // The printer took the connection and not the job: bytes the socket
      // accepted may never have left this host.
      SocketFailed(socket, e);
      error = GetLastError();
      delivered = false;
    }
  }
  try {
    socket.Close();
  } catch (const CBlockingSocketException&) {
    // The handle is released all the same.
  }
  if (delivered && node->printer) SetJobW(node->printer.get(), node->jobId, 0, nullptr, JOB_CONTROL_SENT_TO_PRINTER);
  EndJob(node);
  if (error != ERROR_SUCCESS) return Fail(error);
  return TRUE;
}

BOOL PortMonitor::GetPrinterDataFromPort(HANDLE port, DWORD controlId, LPWSTR, LPWSTR, DWORD, LPWSTR outBuffer,
                                         DWORD outSize, LPDWORD returned) {
  if (controlId != IOCTL_PAR_QUERY_DEVICE_ID) return Fail(ERROR_INVALID_PARAMETER);
  PORTNODE* node = PortOf(port);
  if (node == nullptr) return FALSE;
  if (returned == nullptr || (outBuffer == nullptr && outSize > 0)) return Fail(ERROR_INVALID_PARAMETER);
  *returned = 0;
  PORTLINK* link = node->link.get();
  // A connection of its own, so that a job's connection is never touched.
  CBlockingSocket query;
  try {
    query.Create(SOCK_STREAM);
    query.Connect(ResolveLink(link), Seconds(link));
    const int length = static_cast<int>(sizeof kDeviceIdQuery - 1);
    for (int sent = 0; sent < length;) sent += query.Send(kDeviceIdQuery + sent, length - sent, Seconds(link));
    Sleep(kDeviceIdPauseMs);
    *returned = static_cast<DWORD>(query.Receive(reinterpret_cast<char*>(outBuffer), Length(outSize), Seconds(link)));
    query.Close();
    return TRUE;
  } catch (const CBlockingSocketException& e) {
    return SocketFailed(query, e);
  }
}

}  // namespace orv::sockmon
