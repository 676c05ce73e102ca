// Test support: a small TCP port monitor, so PJLMON is tested against the
// printer simulator over real loopback sockets. Each port name is mapped to
// a loopback TCP port with TcpPorts(); a connection is made at StartDocPort
// or at the first write or read, and closed at EndDocPort and ClosePort.
// ReadPort waits at most readTimeoutMs for data and then fails with
// ERROR_SEM_TIMEOUT; a closed connection fails with ERROR_BROKEN_PIPE.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <map>
#include <string>

#include "platform/include/host/base.h"
#include "platform/include/winsplp.h"

namespace orv::pjlmon::testing {

struct TcpPort {
  uint16_t port = 0;
  int fd = -1;

  bool Connect() {
    if (fd >= 0) return true;
    fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
      Disconnect();
      SetLastError(ERROR_CONNECTION_REFUSED);
      return false;
    }
    return true;
  }
  void Disconnect() {
    if (fd < 0) return;
    shutdown(fd, SHUT_RDWR);
    close(fd);
    fd = -1;
  }
};

inline std::map<std::u16string, uint16_t>& TcpPorts() {
  static std::map<std::u16string, uint16_t> ports;
  return ports;
}
inline int& ReadTimeoutMs() {
  static int timeout = 1000;
  return timeout;
}

inline MONITOR TcpMonitor() {
  MONITOR m{};
  m.pfnOpenPort = [](LPWSTR name, PHANDLE handle) -> BOOL {
    auto it = TcpPorts().find(std::u16string(platform::base::View(name)));
    if (it == TcpPorts().end()) {
      SetLastError(ERROR_UNKNOWN_PORT);
      return FALSE;
    }
    *handle = new TcpPort{it->second};
    return TRUE;
  };
  m.pfnStartDocPort = [](HANDLE h, LPWSTR, DWORD, DWORD, LPBYTE) -> BOOL {
    auto* port = static_cast<TcpPort*>(h);
    port->Disconnect();
    return port->Connect();
  };
  m.pfnWritePort = [](HANDLE h, LPBYTE data, DWORD size, LPDWORD written) -> BOOL {
    auto* port = static_cast<TcpPort*>(h);
    *written = 0;
    if (!port->Connect()) return FALSE;
    while (*written < size) {
      ssize_t n = send(port->fd, data + *written, size - *written, MSG_NOSIGNAL);
      if (n <= 0) {
        SetLastError(ERROR_BROKEN_PIPE);
        return FALSE;
      }
      *written += static_cast<DWORD>(n);
    }
    return TRUE;
  };
  m.pfnReadPort = [](HANDLE h, LPBYTE data, DWORD size, LPDWORD read) -> BOOL {
    auto* port = static_cast<TcpPort*>(h);
    *read = 0;
    if (!port->Connect()) return FALSE;
    pollfd p{port->fd, POLLIN, 0};
    if (poll(&p, 1, ReadTimeoutMs()) <= 0) {
      SetLastError(ERROR_SEM_TIMEOUT);
      return FALSE;
    }
    ssize_t n = recv(port->fd, data, size, 0);
    if (n <= 0) {
      SetLastError(ERROR_BROKEN_PIPE);
      return FALSE;
    }
    *read = static_cast<DWORD>(n);
    return TRUE;
  };
  m.pfnEndDocPort = [](HANDLE h) -> BOOL {
    static_cast<TcpPort*>(h)->Disconnect();
    return TRUE;
  };
  m.pfnClosePort = [](HANDLE h) -> BOOL {
    auto* port = static_cast<TcpPort*>(h);
    port->Disconnect();
    delete port;
    return TRUE;
  };
  return m;
}

}  // namespace orv::pjlmon::testing
