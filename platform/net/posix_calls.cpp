/*
 * Performs IPv4 socket work with system calls and turns each errno into a negated WSAE* code, so a
 * single long carries either a result or an error. Calls that take an address build a sockaddr_in
 * through MakeAddress, and those that return one write the caller's pointers after the system call
 * has succeeded. Transfers and accept retry when a signal interrupts them and tell a run-out
 * time-out from a non-blocking refusal by asking the descriptor for its mode. No state is kept
 * here between calls; what persists, such as time-outs and the non-blocking flag, lives in the
 * kernel's socket.
 */
#include "platform/net/posix_calls.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstring>

#include "platform/include/wsaerror.h"

namespace platform::net::posix {
namespace {

// The result is positive; the callers negate it. The mapping loses detail: several errno values
// share one code, and an errno not listed becomes WSAEINVAL.
long WsaFromErrno(int e) {
  switch (e) {
    case EPERM:
    case EACCES: return WSAEACCES;
    case EINTR: return WSAEINTR;
    case EBADF:
    case ENOTSOCK: return WSAENOTSOCK;
    case EFAULT: return WSAEFAULT;
    case EINVAL: return WSAEINVAL;
    case EMFILE:
    case ENFILE: return WSAEMFILE;
    // EWOULDBLOCK has the same value as EAGAIN on Linux, so a case of its own would be a duplicate
    // label.
    case EAGAIN: return WSAEWOULDBLOCK;
    case EINPROGRESS: return WSAEINPROGRESS;
    case EALREADY: return WSAEALREADY;
    case EDESTADDRREQ: return WSAEDESTADDRREQ;
    case EMSGSIZE: return WSAEMSGSIZE;
    case EPROTOTYPE: return WSAEPROTOTYPE;
    case ENOPROTOOPT: return WSAENOPROTOOPT;
    case EPROTONOSUPPORT: return WSAEPROTONOSUPPORT;
    case ESOCKTNOSUPPORT: return WSAESOCKTNOSUPPORT;
    case EOPNOTSUPP: return WSAEOPNOTSUPP;
    case EPFNOSUPPORT: return WSAEPFNOSUPPORT;
    case EAFNOSUPPORT: return WSAEAFNOSUPPORT;
    case EADDRINUSE: return WSAEADDRINUSE;
    case EADDRNOTAVAIL: return WSAEADDRNOTAVAIL;
    case ENETDOWN: return WSAENETDOWN;
    case ENETUNREACH: return WSAENETUNREACH;
    case ENETRESET: return WSAENETRESET;
    case ECONNABORTED: return WSAECONNABORTED;
    // Flags sets MSG_NOSIGNAL, so sending on a broken connection gives EPIPE instead of raising
    // SIGPIPE. Callers then see it as a reset connection.
    case ECONNRESET:
    case EPIPE: return WSAECONNRESET;
    case ENOBUFS:
    case ENOMEM: return WSAENOBUFS;
    case EISCONN: return WSAEISCONN;
    case ENOTCONN: return WSAENOTCONN;
    case ESHUTDOWN: return WSAESHUTDOWN;
    case ETOOMANYREFS: return WSAETOOMANYREFS;
    case ETIMEDOUT: return WSAETIMEDOUT;
    case ECONNREFUSED: return WSAECONNREFUSED;
    case ELOOP: return WSAELOOP;
    case ENAMETOOLONG: return WSAENAMETOOLONG;
    case EHOSTDOWN: return WSAEHOSTDOWN;
    case EHOSTUNREACH: return WSAEHOSTUNREACH;
    default: return WSAEINVAL;
  }
}

// Reads errno, so it has to run straight after the failed call, before anything else can change
// it.
long Failed() { return -WsaFromErrno(errno); }

// A blocking call whose SO_RCVTIMEO/SO_SNDTIMEO ran out reports EAGAIN;
// Windows reports WSAETIMEDOUT for that, and WSAEWOULDBLOCK only on
// non-blocking sockets.
long FailedTransfer(int fd) {
  // Saved first, because the fcntl inside IsNonBlocking may overwrite errno.
  int e = errno;
  if ((e == EAGAIN || e == EWOULDBLOCK) && !IsNonBlocking(fd)) return -WSAETIMEDOUT;
  return -WsaFromErrno(e);
}

// Address and port are stored as given, already in network byte order; swapping them here would
// reverse them.
sockaddr_in MakeAddress(uint32_t address, uint16_t port) {
  sockaddr_in in{};
  in.sin_family = AF_INET;
  in.sin_addr.s_addr = address;
  in.sin_port = port;
  return in;
}

// Translates the two supported bits one by one, since the system's constants need not equal the
// Windows ones. Other bits are dropped without an error.
int Flags(int windowsFlags) {
  int flags = MSG_NOSIGNAL;
  if (windowsFlags & 0x1) flags |= MSG_OOB;
  if (windowsFlags & 0x2) flags |= MSG_PEEK;
  return flags;
}

}  // namespace

long OpenSocket(int type, int protocol) {
  // A type outside 1 to 3 becomes -1 and is refused before the system is asked.
  int posixType = type == 1 ? SOCK_STREAM : type == 2 ? SOCK_DGRAM : type == 3 ? SOCK_RAW : -1;
  if (posixType < 0) return -WSAESOCKTNOSUPPORT;
  // SOCK_CLOEXEC keeps the descriptor from passing to a program started with exec. Accept asks for
  // the same on each new connection.
  int fd = ::socket(AF_INET, posixType | SOCK_CLOEXEC, protocol);
  if (fd < 0) return Failed();
  return fd;
}

// Not retried on EINTR: Linux has released the descriptor by then, and a second close could hit a
// number another thread has just been given.
long Close(int fd) { return ::close(fd) == 0 ? 0 : Failed(); }

long Connect(int fd, uint32_t address, uint16_t port) {
  sockaddr_in in = MakeAddress(address, port);
  while (::connect(fd, reinterpret_cast<sockaddr*>(&in), sizeof in) != 0) {
    if (errno == EINTR) continue;
    return Failed();
  }
  return 0;
}

long Bind(int fd, uint32_t address, uint16_t port) {
  sockaddr_in in = MakeAddress(address, port);
  return ::bind(fd, reinterpret_cast<sockaddr*>(&in), sizeof in) == 0 ? 0 : Failed();
}

long Listen(int fd, int backlog) {
  // Brings the backlog into the system's range: -5 becomes 0, and anything above SOMAXCONN becomes
  // SOMAXCONN.
  return ::listen(fd, std::clamp(backlog, 0, SOMAXCONN)) == 0 ? 0 : Failed();
}

long Accept(int fd, uint32_t* address, uint16_t* port) {
  sockaddr_in in{};
  socklen_t length = sizeof in;
  int client;
  do {
    client = ::accept4(fd, reinterpret_cast<sockaddr*>(&in), &length, SOCK_CLOEXEC);
  } while (client < 0 && errno == EINTR);
  // Goes through FailedTransfer because on Linux the receive time-out also limits a blocking
  // accept. The caller's address and port stay untouched on failure.
  if (client < 0) return FailedTransfer(fd);
  *address = in.sin_addr.s_addr;
  *port = in.sin_port;
  return client;
}

long SockName(int fd, bool peer, uint32_t* address, uint16_t* port) {
  sockaddr_in in{};
  socklen_t length = sizeof in;
  int r = peer ? ::getpeername(fd, reinterpret_cast<sockaddr*>(&in), &length)
               : ::getsockname(fd, reinterpret_cast<sockaddr*>(&in), &length);
  if (r != 0) return Failed();
  *address = in.sin_addr.s_addr;
  *port = in.sin_port;
  return 0;
}

long Shutdown(int fd, int how) {
  // Any value other than 0 or 1 shuts down both directions, so the caller must check the range
  // first.
  int posixHow = how == 0 ? SHUT_RD : how == 1 ? SHUT_WR : SHUT_RDWR;
  return ::shutdown(fd, posixHow) == 0 ? 0 : Failed();
}

long Send(int fd, const void* data, size_t length, int flags) {
  ssize_t n;
  do {
    n = ::send(fd, data, length, Flags(flags));
  } while (n < 0 && errno == EINTR);
  // A count below length is possible and is passed on as it is; the rest is not sent from here.
  return n < 0 ? FailedTransfer(fd) : static_cast<long>(n);
}

long Recv(int fd, void* data, size_t length, int flags) {
  ssize_t n;
  do {
    // MSG_NOSIGNAL concerns sending only, so it is taken out again for receiving.
    n = ::recv(fd, data, length, Flags(flags) & ~MSG_NOSIGNAL);
  } while (n < 0 && errno == EINTR);
  return n < 0 ? FailedTransfer(fd) : static_cast<long>(n);
}

long SendTo(int fd, const void* data, size_t length, int flags, uint32_t address, uint16_t port) {
  sockaddr_in in = MakeAddress(address, port);
  ssize_t n;
  do {
    n = ::sendto(fd, data, length, Flags(flags), reinterpret_cast<sockaddr*>(&in), sizeof in);
  } while (n < 0 && errno == EINTR);
  return n < 0 ? FailedTransfer(fd) : static_cast<long>(n);
}

long RecvFrom(int fd, void* data, size_t length, int flags, uint32_t* address, uint16_t* port) {
  // Zeroed so that address and port come out as 0 if the system supplies no source address, as for
  // a connected stream socket.
  sockaddr_in in{};
  socklen_t inLength = sizeof in;
  ssize_t n;
  do {
    n = ::recvfrom(fd, data, length, Flags(flags) & ~MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&in),
                   &inLength);
  } while (n < 0 && errno == EINTR);
  if (n < 0) return FailedTransfer(fd);
  *address = in.sin_addr.s_addr;
  *port = in.sin_port;
  return static_cast<long>(n);
}

namespace {
// Yields the system's own level and name for an option. Keeping the pairs in one place lets
// SetOption and GetOption agree on them; false leaves both outputs unset.
bool OptionName(Option option, int* level, int* name) {
  switch (option) {
    case Option::ReuseAddress: *level = SOL_SOCKET, *name = SO_REUSEADDR; return true;
    case Option::KeepAlive: *level = SOL_SOCKET, *name = SO_KEEPALIVE; return true;
    case Option::SendBuffer: *level = SOL_SOCKET, *name = SO_SNDBUF; return true;
    case Option::ReceiveBuffer: *level = SOL_SOCKET, *name = SO_RCVBUF; return true;
    case Option::NoDelay: *level = IPPROTO_TCP, *name = TCP_NODELAY; return true;
    case Option::Error: *level = SOL_SOCKET, *name = SO_ERROR; return true;
    case Option::Type: *level = SOL_SOCKET, *name = SO_TYPE; return true;
  }
  return false;
}
}  // namespace

long SetOption(int fd, Option option, int value) {
  int level, name;
  if (!OptionName(option, &level, &name)) return -WSAENOPROTOOPT;
  return ::setsockopt(fd, level, name, &value, sizeof value) == 0 ? 0 : Failed();
}

long GetOption(int fd, Option option, int* value) {
  int level, name;
  if (!OptionName(option, &level, &name)) return -WSAENOPROTOOPT;
  socklen_t length = sizeof *value;
  if (::getsockopt(fd, level, name, value, &length) != 0) return Failed();
  // The pending error is an errno in the system's terms, so it is translated too. It stays
  // positive because it is the option's value, not the failure of this call; 0 still means no
  // error.
  if (option == Option::Error && *value != 0) *value = static_cast<int>(WsaFromErrno(*value));
  return 0;
}

long SetTimeout(int fd, bool receive, uint32_t milliseconds) {
  timeval tv{};
  // Splits so that the microseconds stay below one million, as the system requires: 1500 ms
  // becomes 1 s and 500000 µs.
  tv.tv_sec = milliseconds / 1000;
  tv.tv_usec = (milliseconds % 1000) * 1000;
  return ::setsockopt(fd, SOL_SOCKET, receive ? SO_RCVTIMEO : SO_SNDTIMEO, &tv, sizeof tv) == 0 ? 0
                                                                                               : Failed();
}

long GetTimeout(int fd, bool receive, uint32_t* milliseconds) {
  timeval tv{};
  socklen_t length = sizeof tv;
  if (::getsockopt(fd, SOL_SOCKET, receive ? SO_RCVTIMEO : SO_SNDTIMEO, &tv, &length) != 0) return Failed();
  *milliseconds = static_cast<uint32_t>(tv.tv_sec * 1000 + tv.tv_usec / 1000);
  return 0;
}

long SetNonBlocking(int fd, bool on) {
  // The current flags are read first so that only O_NONBLOCK changes and the others survive.
  int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0) return Failed();
  flags = on ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
  return ::fcntl(fd, F_SETFL, flags) == 0 ? 0 : Failed();
}

// Gives false when the flags cannot be read, in which case FailedTransfer treats EAGAIN as a
// time-out.
bool IsNonBlocking(int fd) {
  int flags = ::fcntl(fd, F_GETFL);
  return flags >= 0 && (flags & O_NONBLOCK) != 0;
}

long BytesAvailable(int fd, uint32_t* count) {
  int n = 0;
  if (::ioctl(fd, FIONREAD, &n) != 0) return Failed();
  *count = static_cast<uint32_t>(n);
  return 0;
}

// Fills the answer fields of the entries in place, in the same order as they came. An entry ready
// in several ways counts once in the result.
long Poll(std::vector<PollEntry>& entries, int64_t timeoutMs) {
  std::vector<pollfd> fds(entries.size());
  for (size_t i = 0; i < entries.size(); ++i) {
    fds[i].fd = entries[i].fd;
    fds[i].events = static_cast<short>((entries[i].read ? POLLIN : 0) | (entries[i].write ? POLLOUT : 0) |
                                       (entries[i].except ? POLLPRI : 0));
  }
  timespec start{};
  // The monotonic clock does not jump when the system's time is set, so the wait keeps its length.
  clock_gettime(CLOCK_MONOTONIC, &start);
  int ready;
  for (;;) {
    int64_t wait = -1;
    if (timeoutMs >= 0) {
      timespec now{};
      clock_gettime(CLOCK_MONOTONIC, &now);
      int64_t elapsed = (now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000;
      // Recomputed on each round, so interruptions by signals do not stretch the total wait.
      // Clamped at 0, because a negative value would mean waiting for ever.
      wait = std::max<int64_t>(0, timeoutMs - elapsed);
    }
    // poll takes an int. With 3000000000 ms the first round waits 2147483647 ms, and the next
    // takes the remaining 852516353 ms or slightly less.
    int chunk = wait < 0 ? -1 : static_cast<int>(std::min<int64_t>(wait, INT_MAX));
    ready = ::poll(fds.data(), fds.size(), chunk);
    if (ready < 0 && errno == EINTR) continue;
    if (ready == 0 && wait > INT_MAX) continue;  // a time-out longer than poll can wait at once
    break;
  }
  if (ready < 0) return Failed();
  long answered = 0;
  for (size_t i = 0; i < entries.size(); ++i) {
    short got = fds[i].revents;
    // poll sets POLLNVAL, POLLERR and POLLHUP without being asked, so they are tested here
    // although events never names them. Entries before the bad one have already been answered by
    // then.
    if (got & POLLNVAL) return -WSAENOTSOCK;
    // A closed or failed connection reads as readable (recv then gives 0 or
    // the error), as Windows reports it.
    entries[i].readable = entries[i].read && (got & (POLLIN | POLLHUP | POLLERR));
    // An error or hang-up also ends a wait for writing, so that the caller goes on to send and
    // learns the reason.
    entries[i].writable = entries[i].write && (got & (POLLOUT | POLLERR | POLLHUP));
    entries[i].exceptional = entries[i].except && (got & POLLPRI);
    if (entries[i].readable || entries[i].writable || entries[i].exceptional) ++answered;
  }
  return answered;
}

long Resolve(const std::string& name, std::vector<uint32_t>* addresses, std::string* canonical) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  // Without a socket type, getaddrinfo may list one address several times, once for each type.
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_CANONNAME;
  addrinfo* list = nullptr;
  int r = ::getaddrinfo(name.c_str(), nullptr, &hints, &list);
  if (r != 0) {
    // Only a temporary failure invites another try. Codes not named here, such as an unknown name,
    // end as WSAHOST_NOT_FOUND. No list has been allocated on these paths, so nothing is freed.
    if (r == EAI_AGAIN) return -WSATRY_AGAIN;
    if (r == EAI_FAIL || r == EAI_MEMORY || r == EAI_SYSTEM) return -WSANO_RECOVERY;
    return -WSAHOST_NOT_FOUND;
  }
  addresses->clear();
  *canonical = list->ai_canonname ? list->ai_canonname : name;
  for (addrinfo* a = list; a; a = a->ai_next) {
    if (a->ai_family != AF_INET) continue;
    uint32_t address = reinterpret_cast<sockaddr_in*>(a->ai_addr)->sin_addr.s_addr;
    // Keeps the resolver's order while leaving out repeats.
    if (std::find(addresses->begin(), addresses->end(), address) == addresses->end())
      addresses->push_back(address);
  }
  ::freeaddrinfo(list);
  return addresses->empty() ? -WSANO_DATA : 0;
}

// Short forms count as addresses too: "127.1" gives 127.0.0.1. The output is written only on
// success.
bool ParseDotted(const char* text, uint32_t* address) {
  in_addr in{};
  if (::inet_aton(text, &in) == 0) return false;
  *address = in.s_addr;
  return true;
}

std::string FormatDotted(uint32_t address) {
  in_addr in{};
  in.s_addr = address;
  char text[INET_ADDRSTRLEN] = {};
  ::inet_ntop(AF_INET, &in, text, sizeof text);
  return text;
}

}  // namespace platform::net::posix
