// The built-in local port monitor: the one port "FILE:", whose job goes to
// the output file named in the DOC_INFO_1 of StartDocPort (a Windows path,
// resolved inside the virtual root). The file is written beside its final
// name and renamed once complete and synced, so a reader never sees half a job.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <utility>

#include "platform/include/host/export_guard.h"
#include "platform/include/host/files.h"
#include "platform/spooler/spooler_internal.h"

using platform::base::Fail;

namespace platform::spooler::internal {

namespace {

// State behind one open port handle. A non-negative fd means a document is in progress:
// LpStartDocPort sets it and LpEndDocPort takes it back to -1. target and partial have meaning
// only while a document is being written or finished.
struct LocalPort : base::KernelObject {
  int fd = -1;
  std::filesystem::path target, partial;
  ~LocalPort() override {
    // Reached with fd still open only when the port goes away before LpEndDocPort, so the
    // unfinished partial file is dropped and the target is left untouched.
    if (fd >= 0) {
      ::close(fd);
      std::error_code ec;
      std::filesystem::remove(partial, ec);
    }
  }
};

// The returned shared_ptr keeps the port alive for the length of the caller's call. A null handle
// gives a null pointer, which callers must test.
std::shared_ptr<LocalPort> Lookup(HANDLE h) { return h ? base::LookupHandleAs<LocalPort>(h) : nullptr; }

// Fills one record followed by its strings in the same buffer. Callers can ask with no buffer
// first, since the needed size is set before the buffer is checked.
BOOL WINAPI LpEnumPorts(LPWSTR, DWORD level, LPBYTE ports, DWORD size, LPDWORD needed, LPDWORD returned) {
  return ExportGuard(FALSE, [&]() -> BOOL {
    if (level != 1 && level != 2) return Fail(ERROR_INVALID_LEVEL);
    const std::u16string name = kFilePort, monitor = kLocalPortMonitor;
    const DWORD record = level == 1 ? sizeof(PORT_INFO_1W) : sizeof(PORT_INFO_2W);
    // Sizes are in bytes with two per character: "FILE:" takes (5 + 1) * 2 = 12. Level 2 holds the
    // monitor name twice, as monitor and as description, hence the factor 4.
    const DWORD total = record + static_cast<DWORD>((name.size() + 1) * 2 + (level == 2 ? (monitor.size() + 1) * 4 : 0));
    if (needed) *needed = total;
    if (returned) *returned = 0;
    if (!ports || size < total) return Fail(ERROR_INSUFFICIENT_BUFFER);
    BYTE* strings = ports + record;
    auto place = [&](const std::u16string& s) {
      auto* at = reinterpret_cast<LPWSTR>(strings);
      std::memcpy(strings, s.c_str(), (s.size() + 1) * 2);
      strings += (s.size() + 1) * 2;
      return at;
    };
    if (level == 1) {
      PORT_INFO_1W info{place(name)};
      std::memcpy(ports, &info, sizeof info);
    } else {
      PORT_INFO_2W info{};
      info.pPortName = place(name);
      info.pMonitorName = place(monitor);
      info.pDescription = place(monitor);
      info.fPortType = PORT_TYPE_WRITE;
      std::memcpy(ports, &info, sizeof info);
    }
    if (returned) *returned = 1;
    return TRUE;
  });
}

BOOL WINAPI LpOpenPort(LPWSTR name, PHANDLE handle) {
  return ExportGuard(FALSE, [&]() -> BOOL {
    // Each successful open makes its own LocalPort, so documents on different handles do not share
    // a file.
    if (!handle || !base::EqualsIgnoreCase(base::View(name), kFilePort)) return Fail(ERROR_UNKNOWN_PORT);
    *handle = base::MakeHandle(std::make_shared<LocalPort>());
    return TRUE;
  });
}

BOOL WINAPI LpStartDocPort(HANDLE handle, LPWSTR, DWORD, DWORD level, LPBYTE docInfo) {
  return ExportGuard(FALSE, [&]() -> BOOL {
    auto port = Lookup(handle);
    if (!port) return Fail(ERROR_INVALID_HANDLE);
    // One document per handle: a second start would overwrite fd and lose the file still being
    // written.
    if (port->fd >= 0) return Fail(ERROR_BUSY);
    if (level != 1 || !docInfo) return Fail(ERROR_INVALID_LEVEL);
    const auto* info = reinterpret_cast<const DOC_INFO_1W*>(docInfo);
    std::u16string_view output = base::View(info->pOutputFile);
    // "FILE:" without a file has nowhere to go.
    if (output.empty()) return Fail(ERROR_INVALID_PARAMETER);
    auto host = files::ToHostPath(output);
    if (!host) return FALSE;  // the path error is set
    port->target = *host;
    // A name nobody can guess, made new: a link planted beside the target is
    // never followed.
    port->fd = files::CreateUniqueFile(*host, ".part", port->partial);
    if (port->fd < 0) return Fail(WriteErrorFromErrno(errno));
    return TRUE;
  });
}

BOOL WINAPI LpWritePort(HANDLE handle, LPBYTE buffer, DWORD size, LPDWORD written) {
  return ExportGuard(FALSE, [&]() -> BOOL {
    auto port = Lookup(handle);
    if (written) *written = 0;
    if (!port || port->fd < 0) return Fail(ERROR_INVALID_HANDLE);
    // A null buffer is accepted only with size 0.
    if (!written || (!buffer && size)) return Fail(ERROR_INVALID_PARAMETER);
    ssize_t n;
    // A write interrupted before it took any byte returns EINTR, so repeating it duplicates
    // nothing. A short write counts as success, and the caller must send the rest, going by
    // *written.
    do {
      n = ::write(port->fd, buffer, size);
    } while (n < 0 && errno == EINTR);
    if (n < 0) return Fail(WriteErrorFromErrno(errno));
    *written = static_cast<DWORD>(n);
    return TRUE;
  });
}

BOOL WINAPI LpReadPort(HANDLE, LPBYTE, DWORD, LPDWORD read) {
  return ExportGuard(FALSE, [&]() -> BOOL {
    if (read) *read = 0;
    return Fail(ERROR_NOT_SUPPORTED);
  });
}

BOOL WINAPI LpEndDocPort(HANDLE handle) {
  return ExportGuard(FALSE, [&]() -> BOOL {
    auto port = Lookup(handle);
    if (!port || port->fd < 0) return Fail(ERROR_INVALID_HANDLE);
    // Taking fd out first leaves the port ready for another document whatever happens below, and
    // keeps the destructor from closing it again.
    int fd = std::exchange(port->fd, -1);
    bool ok = ::fsync(fd) == 0;
    int error = errno;
    ok = (::close(fd) == 0) && ok;
    // The rename replaces an existing target in one step, and runs only after both sync and close
    // succeeded.
    if (ok && std::rename(port->partial.c_str(), port->target.c_str()) != 0) {
      ok = false;
      error = errno;
    }
    if (!ok) {
      std::error_code ec;
      std::filesystem::remove(port->partial, ec);
      return Fail(WriteErrorFromErrno(error));
    }
    return TRUE;
  });
}

BOOL WINAPI LpClosePort(HANDLE handle) {
  return ExportGuard(FALSE, [&]() -> BOOL {
    // The lookup comes first so that a handle that is not a local port is refused instead of
    // closed.
    if (!Lookup(handle)) return Fail(ERROR_INVALID_HANDLE);
    return CloseHandle(handle);
  });
}

// Slots go by position in MONITOR. A null one is an operation this port does not offer, so callers
// must test before calling.
const MONITOR kTable = {LpEnumPorts, LpOpenPort,    nullptr, LpStartDocPort, LpWritePort, LpReadPort, LpEndDocPort,
                        LpClosePort, nullptr,       nullptr, nullptr,        nullptr,     nullptr,    nullptr};

}  // namespace

const MONITOR& LocalPortTable() { return kTable; }

}  // namespace platform::spooler::internal
