/*
 * Exposes the Windows Sockets functions to callers and passes the work to the posix layer.
 * WSAStartup must succeed before sockets or host names can be used; after that a call typically
 * turns its SOCKET into a descriptor through the shared table, checks the caller's pointers, and
 * hands plain integers down. A negative result from below becomes the last error plus the
 * function's own failure value. The table, guarded by a mutex, and the atomic start-up count are
 * shared by all threads, while host lookups and formatted addresses are held per thread. Bodies
 * run inside ExportGuard, so an exception does not reach the caller.
 */
#include "platform/include/host/net.h"

#include <atomic>
#include <bit>
#include <cctype>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/include/host/export_guard.h"
#include "platform/net/posix_calls.h"

namespace {

// Successful WSAStartup calls not yet matched by WSACleanup. Fd and Started refuse work while it
// is 0.
std::atomic<int> startups{0};
// When not 0, WSAStartup returns this value at once and does not count the call.
std::atomic<int> startupFailure{0};

// The descriptors this layer opened. A SOCKET is its descriptor + 1, so that
// no socket is 0 (the "no socket" value of callers) and stray numbers are
// refused rather than closing someone else's file.
std::mutex tableMutex;
// The caller must hold tableMutex for as long as it uses the set. Being a local static, the set is
// built on first use, so it does not depend on the order in which globals are initialised.
std::set<int>& Table() {
  static std::set<int> table;
  return table;
}

// A call that throws (an allocation inside) fails with SOCKET_ERROR (or its
// own failure value) and WSA_NOT_ENOUGH_MEMORY as the last error.
constexpr platform::base::ExportPolicy kWsaPolicy{WSA_NOT_ENOUGH_MEMORY};

// Descriptor 0 becomes socket 1, and 7 becomes 8. DescriptorOf undoes this, so the two must change
// together.
SOCKET FromFd(int fd) { return static_cast<SOCKET>(fd) + 1; }

// Takes the positive code; results from the posix layer are negated first, as in Fail(-r).
// Returning SOCKET_ERROR lets a caller set the error and leave in one statement.
int Fail(long wsaError) {
  WSASetLastError(static_cast<int>(wsaError));
  return SOCKET_ERROR;
}

// The descriptor of an open socket, or -1 with the error set
// (WSANOTINITIALISED before start-up, WSAENOTSOCK for anything else).
int Fd(SOCKET s) {
  // Checked before the handle, so that a bad socket before start-up reports the missing start-up.
  if (startups.load() <= 0) {
    WSASetLastError(WSANOTINITIALISED);
    return -1;
  }
  int fd = platform::net::DescriptorOf(s);
  if (fd < 0) WSASetLastError(WSAENOTSOCK);
  return fd;
}

// The start-up check for calls that do not begin with a single socket: socket, select and
// gethostbyname.
bool Started() {
  if (startups.load() > 0) return true;
  WSASetLastError(WSANOTINITIALISED);
  return false;
}

// Checks a caller's address and takes it apart. Both outputs stay in network byte order, as the
// posix layer expects, and are unset when this returns false, with the error already recorded.
bool ReadAddress(const sockaddr* name, int length, uint32_t* address, uint16_t* port) {
  if (name == nullptr || length < static_cast<int>(sizeof(sockaddr_in))) {
    WSASetLastError(WSAEFAULT);
    return false;
  }
  sockaddr_in in;
  // Copied rather than cast, since the caller's memory need not be aligned for sockaddr_in.
  std::memcpy(&in, name, sizeof in);
  if (in.sin_family != AF_INET) {
    WSASetLastError(WSAEAFNOSUPPORT);
    return false;
  }
  *address = in.sin_addr.s_addr;
  *port = in.sin_port;
  return true;
}

// Fills an optional address out-parameter; false (WSAEFAULT) when its
// length is too small.
bool WriteAddress(sockaddr* name, int* length, uint32_t address, uint16_t port) {
  // A null name means the caller does not want the address, which counts as success. In that case
  // length is not looked at.
  if (name == nullptr) return true;
  if (length == nullptr || *length < static_cast<int>(sizeof(sockaddr_in))) {
    WSASetLastError(WSAEFAULT);
    return false;
  }
  sockaddr_in in{};
  in.sin_family = AF_INET;
  in.sin_port = port;
  in.sin_addr.s_addr = address;
  std::memcpy(name, &in, sizeof in);
  *length = sizeof in;
  return true;
}

// Owns everything a returned hostent points to. The pointers in entry and addressList lead into
// the other members, so an answer must stay in place and not be copied while they are in use.
struct HostAnswer {
  std::string name;
  std::vector<uint32_t> addresses;
  std::vector<char*> addressList;
  char* aliases[1] = {nullptr};
  hostent entry{};
};

// One answer per thread: a pointer from gethostbyname stays good until the same thread's next
// successful lookup, and other threads do not disturb it.
thread_local HostAnswer hostAnswer;
thread_local char ntoaText[16];

// Letters, digits and hyphens in dot-separated labels of at most 63
// characters, 253 in all: the form of a host name (RFC 1123). Anything else
// never reaches the resolver.
bool IsHostName(const char* name) {
  // The checks also let an underscore through, and a single dot at the end: "a_b.example." passes,
  // while ".a", "a..b" and "-a" do not.
  size_t length = std::strlen(name);
  if (length == 0 || length > 253) return false;
  size_t label = 0;
  for (size_t i = 0; i < length; ++i) {
    // isalnum is undefined for negative values other than EOF, which a plain char above 127 could
    // be.
    unsigned char c = static_cast<unsigned char>(name[i]);
    if (c == '.') {
      // An empty label: a dot at the start or directly after another dot.
      if (label == 0) return false;
      label = 0;
      continue;
    }
    if (!std::isalnum(c) && c != '-' && c != '_') return false;
    if ((c == '-') && label == 0) return false;
    if (++label > 63) return false;
  }
  return true;
}

}  // namespace

namespace platform::net {

void SetStartupFailure(int error) { startupFailure.store(error); }

int DescriptorOf(SOCKET s) {
  // The upper bound keeps the value within int, so that the cast below cannot change it.
  if (s == 0 || s == INVALID_SOCKET || s > static_cast<SOCKET>(INT32_MAX)) return -1;
  int fd = static_cast<int>(s - 1);
  std::lock_guard lock(tableMutex);
  // Being in range is not enough: only numbers that socket or accept entered count. The lock is
  // released on return, so a blocking call does not hold up work on other sockets.
  return Table().count(fd) ? fd : -1;
}

}  // namespace platform::net

// Failures come back as the return value itself, not through the last error. The count rises only
// at the very end, so a refused call needs no matching WSACleanup.
int WSAStartup(WORD versionRequested, LPWSADATA data) {
  return ExportGuard<int>(WSA_NOT_ENOUGH_MEMORY, [&]() -> int {
    if (int failure = startupFailure.load()) return failure;
    // The major version is in the low byte: 0x0101 is 1.1, and 0x0002 is 2.0.
    BYTE major = LOBYTE(versionRequested), minor = HIBYTE(versionRequested);
    if (major < 1 || (major == 1 && minor < 1)) return WSAVERNOTSUPPORTED;
    if (data == nullptr) return WSAEFAULT;
    std::memset(data, 0, sizeof *data);
    // Grants what was asked for up to 2.2 and offers 2.2 for anything higher: 1.1 stays 1.1, while
    // 3.0 becomes 2.2.
    data->wVersion = (major > 2 || (major == 2 && minor > 2)) ? MAKEWORD(2, 2) : versionRequested;
    data->wHighVersion = MAKEWORD(2, 2);
    std::strcpy(data->szDescription, "Windows Sockets over POSIX sockets");
    std::strcpy(data->szSystemStatus, "Running");
    data->iMaxSockets = 0;
    data->iMaxUdpDg = 0;
    startups.fetch_add(1);
    return 0;
  }, kErrorAsResult);
}

int WSACleanup() {
  return ExportGuard(SOCKET_ERROR, [&]() -> int {
    int now = startups.load();
    // A plain decrement could take the count below 0 when threads clean up together. A failed
    // exchange reloads now, so the loop goes on with the fresh count and stops at 0.
    while (now > 0 && !startups.compare_exchange_weak(now, now - 1)) {
    }
    if (now <= 0) return Fail(WSANOTINITIALISED);
    return 0;
  }, kWsaPolicy);
}

// Uses the thread's ordinary last error as its store, so a later SetLastError by other code
// replaces the socket error. Read it right after the failing call.
int WSAGetLastError() { return static_cast<int>(GetLastError()); }
void WSASetLastError(int error) { SetLastError(static_cast<DWORD>(error)); }

SOCKET socket(int af, int type, int protocol) {
  return ExportGuard<SOCKET>(INVALID_SOCKET, [&]() -> SOCKET {
    if (!Started()) return INVALID_SOCKET;
    // The layers below handle IPv4 addresses only, so other families are refused before a
    // descriptor exists.
    if (af != AF_INET) {
      WSASetLastError(WSAEAFNOSUPPORT);
      return INVALID_SOCKET;
    }
    long fd = platform::net::posix::OpenSocket(type, protocol);
    if (fd < 0) {
      WSASetLastError(static_cast<int>(-fd));
      return INVALID_SOCKET;
    }
    // Closed again if the table cannot take it.
    platform::base::UniqueFd owner(static_cast<int>(fd));
    std::lock_guard lock(tableMutex);
    Table().insert(owner.get());
    // Ownership is given up only after the insert has succeeded. From here on the table entry
    // stands for the descriptor, and closesocket ends it.
    return FromFd(owner.release());
  }, kWsaPolicy);
}

int closesocket(SOCKET s) {
  return ExportGuard(SOCKET_ERROR, [&]() -> int {
    int fd = Fd(s);
    if (fd < 0) return SOCKET_ERROR;
    {
      std::lock_guard lock(tableMutex);
      // Erased before closing: once closed, the number may be given to a new socket on another
      // thread, and a later erase would remove that socket's entry.
      Table().erase(fd);
    }
    long r = platform::net::posix::Close(fd);
    return r < 0 ? Fail(-r) : 0;
  }, kWsaPolicy);
}

int connect(SOCKET s, const sockaddr* name, int nameLength) {
  return ExportGuard(SOCKET_ERROR, [&]() -> int {
    int fd = Fd(s);
    uint32_t address;
    uint16_t port;
    // The descriptor is tested first, so that an address error cannot replace the error already
    // set by Fd.
    if (fd < 0 || !ReadAddress(name, nameLength, &address, &port)) return SOCKET_ERROR;
    long r = platform::net::posix::Connect(fd, address, port);
    return r < 0 ? Fail(-r) : 0;
  }, kWsaPolicy);
}

int bind(SOCKET s, const sockaddr* name, int nameLength) {
  return ExportGuard(SOCKET_ERROR, [&]() -> int {
    int fd = Fd(s);
    uint32_t address;
    uint16_t port;
    if (fd < 0 || !ReadAddress(name, nameLength, &address, &port)) return SOCKET_ERROR;
    long r = platform::net::posix::Bind(fd, address, port);
    return r < 0 ? Fail(-r) : 0;
  }, kWsaPolicy);
}

int listen(SOCKET s, int backlog) {
  return ExportGuard(SOCKET_ERROR, [&]() -> int {
    int fd = Fd(s);
    if (fd < 0) return SOCKET_ERROR;
    long r = platform::net::posix::Listen(fd, backlog);
    return r < 0 ? Fail(-r) : 0;
  }, kWsaPolicy);
}

SOCKET accept(SOCKET s, sockaddr* address, int* addressLength) {
  return ExportGuard<SOCKET>(INVALID_SOCKET, [&]() -> SOCKET {
    int fd = Fd(s);
    if (fd < 0) return INVALID_SOCKET;
    // Checked before accepting: once a connection has been taken from the queue, a bad buffer
    // would leave it without a handle for the caller.
    if (address != nullptr && (addressLength == nullptr || *addressLength < static_cast<int>(sizeof(sockaddr_in)))) {
      WSASetLastError(WSAEFAULT);
      return INVALID_SOCKET;
    }
    uint32_t peer = 0;
    uint16_t port = 0;
    long client = platform::net::posix::Accept(fd, &peer, &port);
    if (client < 0) {
      WSASetLastError(static_cast<int>(-client));
      return INVALID_SOCKET;
    }
    // Cannot fail here, since the buffer was checked above, so the result is not looked at.
    WriteAddress(address, addressLength, peer, port);
    // Closed again if the table cannot take it.
    platform::base::UniqueFd owner(static_cast<int>(client));
    std::lock_guard lock(tableMutex);
    Table().insert(owner.get());
    return FromFd(owner.release());
  }, kWsaPolicy);
}

// Shared by getsockname and getpeername; peer chooses the far end.
static int Name(SOCKET s, bool peer, sockaddr* name, int* nameLength) {
  int fd = Fd(s);
  if (fd < 0) return SOCKET_ERROR;
  // WriteAddress would take a null name as not wanted and report success, but here the address is
  // the whole result.
  if (name == nullptr) return Fail(WSAEFAULT);
  uint32_t address;
  uint16_t port;
  long r = platform::net::posix::SockName(fd, peer, &address, &port);
  if (r < 0) return Fail(-r);
  return WriteAddress(name, nameLength, address, port) ? 0 : SOCKET_ERROR;
}

int getsockname(SOCKET s, sockaddr* name, int* nameLength) {
  return ExportGuard(SOCKET_ERROR, [&] { return Name(s, false, name, nameLength); }, kWsaPolicy);
}
int getpeername(SOCKET s, sockaddr* name, int* nameLength) {
  return ExportGuard(SOCKET_ERROR, [&] { return Name(s, true, name, nameLength); }, kWsaPolicy);
}

int shutdown(SOCKET s, int how) {
  return ExportGuard(SOCKET_ERROR, [&]() -> int {
    int fd = Fd(s);
    if (fd < 0) return SOCKET_ERROR;
    // The posix layer reads any value other than 0 and 1 as both directions, so a stray number has
    // to be stopped here.
    if (how < SD_RECEIVE || how > SD_BOTH) return Fail(WSAEINVAL);
    long r = platform::net::posix::Shutdown(fd, how);
    return r < 0 ? Fail(-r) : 0;
  }, kWsaPolicy);
}

// Must pass before length is cast to size_t, where -1 would become the largest possible size. A
// null buffer is accepted only with length 0.
static bool CheckBuffer(const char* buffer, int length) {
  if (length < 0) {
    WSASetLastError(WSAEINVAL);
    return false;
  }
  if (buffer == nullptr && length > 0) {
    WSASetLastError(WSAEFAULT);
    return false;
  }
  return true;
}

int send(SOCKET s, const char* buffer, int length, int flags) {
  return ExportGuard(SOCKET_ERROR, [&]() -> int {
    int fd = Fd(s);
    if (fd < 0 || !CheckBuffer(buffer, length)) return SOCKET_ERROR;
    long r = platform::net::posix::Send(fd, buffer, static_cast<size_t>(length), flags);
    // The count cannot exceed length, which is an int, so the narrowing loses nothing. It may be
    // smaller than length.
    return r < 0 ? Fail(-r) : static_cast<int>(r);
  }, kWsaPolicy);
}

int recv(SOCKET s, char* buffer, int length, int flags) {
  return ExportGuard(SOCKET_ERROR, [&]() -> int {
    int fd = Fd(s);
    if (fd < 0 || !CheckBuffer(buffer, length)) return SOCKET_ERROR;
    long r = platform::net::posix::Recv(fd, buffer, static_cast<size_t>(length), flags);
    // On a stream, 0 means that the other side has finished sending; it is not an error.
    return r < 0 ? Fail(-r) : static_cast<int>(r);
  }, kWsaPolicy);
}

int sendto(SOCKET s, const char* buffer, int length, int flags, const sockaddr* to, int toLength) {
  return ExportGuard(SOCKET_ERROR, [&]() -> int {
    int fd = Fd(s);
    uint32_t address;
    uint16_t port;
    if (fd < 0 || !CheckBuffer(buffer, length) || !ReadAddress(to, toLength, &address, &port)) return SOCKET_ERROR;
    long r = platform::net::posix::SendTo(fd, buffer, static_cast<size_t>(length), flags, address, port);
    return r < 0 ? Fail(-r) : static_cast<int>(r);
  }, kWsaPolicy);
}

int recvfrom(SOCKET s, char* buffer, int length, int flags, sockaddr* from, int* fromLength) {
  return ExportGuard(SOCKET_ERROR, [&]() -> int {
    int fd = Fd(s);
    if (fd < 0 || !CheckBuffer(buffer, length)) return SOCKET_ERROR;
    // Tested before receiving, because a datagram is gone from the queue once read and could not
    // be delivered after a late failure.
    if (from != nullptr && (fromLength == nullptr || *fromLength < static_cast<int>(sizeof(sockaddr_in))))
      return Fail(WSAEFAULT);
    uint32_t address = 0;
    uint16_t port = 0;
    long r = platform::net::posix::RecvFrom(fd, buffer, static_cast<size_t>(length), flags, &address, &port);
    if (r < 0) return Fail(-r);
    WriteAddress(from, fromLength, address, port);
    return static_cast<int>(r);
  }, kWsaPolicy);
}

namespace {
// Translates the Windows numbers into Option, which OptionName then turns into the system's. The
// two sets of numbers never meet in one file. Time-outs are absent because both callers handle
// them first.
bool MapOption(int level, int name, platform::net::posix::Option* option) {
  using platform::net::posix::Option;
  if (level == SOL_SOCKET) {
    switch (name) {
      case SO_REUSEADDR: *option = Option::ReuseAddress; return true;
      case SO_KEEPALIVE: *option = Option::KeepAlive; return true;
      case SO_SNDBUF: *option = Option::SendBuffer; return true;
      case SO_RCVBUF: *option = Option::ReceiveBuffer; return true;
      case SO_ERROR: *option = Option::Error; return true;
      case SO_TYPE: *option = Option::Type; return true;
    }
  }
  if (level == IPPROTO_TCP && name == TCP_NODELAY) {
    *option = Option::NoDelay;
    return true;
  }
  return false;
}
}  // namespace

int setsockopt(SOCKET s, int level, int name, const char* value, int valueLength) {
  return ExportGuard(SOCKET_ERROR, [&]() -> int {
    int fd = Fd(s);
    if (fd < 0) return SOCKET_ERROR;
    if (value == nullptr || valueLength < static_cast<int>(sizeof(DWORD))) return Fail(WSAEFAULT);
    DWORD number;
    // The value may be unaligned, so it is copied. Only its first four bytes are used, however
    // long the caller says it is.
    std::memcpy(&number, value, sizeof number);
    long r;
    // Time-outs are a DWORD of milliseconds to the caller but a timeval to the system, so they
    // bypass the int options.
    if (level == SOL_SOCKET && (name == SO_RCVTIMEO || name == SO_SNDTIMEO)) {
      r = platform::net::posix::SetTimeout(fd, name == SO_RCVTIMEO, number);
    } else {
      platform::net::posix::Option option;
      // SO_ERROR and SO_TYPE can be mapped because getsockopt needs them, but they are read-only
      // and refused here.
      if (!MapOption(level, name, &option) || name == SO_ERROR || name == SO_TYPE) return Fail(WSAENOPROTOOPT);
      r = platform::net::posix::SetOption(fd, option, static_cast<int>(number));
    }
    return r < 0 ? Fail(-r) : 0;
  }, kWsaPolicy);
}

int getsockopt(SOCKET s, int level, int name, char* value, int* valueLength) {
  return ExportGuard(SOCKET_ERROR, [&]() -> int {
    int fd = Fd(s);
    if (fd < 0) return SOCKET_ERROR;
    if (value == nullptr || valueLength == nullptr || *valueLength < static_cast<int>(sizeof(DWORD)))
      return Fail(WSAEFAULT);
    DWORD number = 0;
    long r;
    if (level == SOL_SOCKET && (name == SO_RCVTIMEO || name == SO_SNDTIMEO)) {
      uint32_t ms = 0;
      r = platform::net::posix::GetTimeout(fd, name == SO_RCVTIMEO, &ms);
      number = ms;
    } else {
      platform::net::posix::Option option;
      if (!MapOption(level, name, &option)) return Fail(WSAENOPROTOOPT);
      int v = 0;
      r = platform::net::posix::GetOption(fd, option, &v);
      // SO_TYPE: the POSIX values of stream, datagram and raw are Windows' own.
      number = static_cast<DWORD>(v);
    }
    // Leaves before the copy, so value and its length are unchanged on failure. On success four
    // bytes are written, whatever the option.
    if (r < 0) return Fail(-r);
    std::memcpy(value, &number, sizeof number);
    *valueLength = sizeof number;
    return 0;
  }, kWsaPolicy);
}

int ioctlsocket(SOCKET s, long command, ULONG* argument) {
  return ExportGuard(SOCKET_ERROR, [&]() -> int {
    int fd = Fd(s);
    if (fd < 0) return SOCKET_ERROR;
    if (argument == nullptr) return Fail(WSAEFAULT);
    long r;
    // Compared as unsigned, since codes such as FIONBIO have the top bit set.
    if (static_cast<ULONG>(command) == FIONBIO) {
      // The posix layer later reads this mode back to choose between WSAEWOULDBLOCK and
      // WSAETIMEDOUT.
      r = platform::net::posix::SetNonBlocking(fd, *argument != 0);
    } else if (static_cast<ULONG>(command) == FIONREAD) {
      uint32_t count = 0;
      r = platform::net::posix::BytesAvailable(fd, &count);
      if (r >= 0) *argument = count;
    } else {
      return Fail(WSAEINVAL);
    }
    return r < 0 ? Fail(-r) : 0;
  }, kWsaPolicy);
}

// Merges the three sets into one list for Poll, then trims each set to its ready sockets. The
// first argument is ignored, as Windows does. An error leaves the sets as they were; a time-out
// empties them and gives 0.
int select(int, FD_SET* readSet, FD_SET* writeSet, FD_SET* exceptSet, const TIMEVAL* timeout) {
  return ExportGuard(SOCKET_ERROR, [&]() -> int {
    if (!Started()) return SOCKET_ERROR;
    FD_SET* sets[3] = {readSet, writeSet, exceptSet};
    std::vector<platform::net::posix::PollEntry> entries;
    // Runs parallel to entries: sockets[i] belongs to entries[i]. A socket found in several sets
    // gets one entry with several requests.
    std::vector<SOCKET> sockets;
    for (int which = 0; which < 3; ++which) {
      FD_SET* set = sets[which];
      if (set == nullptr) continue;
      // fd_count comes from the caller and bounds the loops over fd_array, so it must not exceed
      // the array.
      if (set->fd_count > WSA_FD_SETSIZE) return Fail(WSAEINVAL);
      for (u_int i = 0; i < set->fd_count; ++i) {
        SOCKET s = set->fd_array[i];
        int fd = platform::net::DescriptorOf(s);
        if (fd < 0) return Fail(WSAENOTSOCK);
        size_t at = 0;
        while (at < sockets.size() && sockets[at] != s) ++at;
        if (at == sockets.size()) {
          sockets.push_back(s);
          entries.push_back({fd, false, false, false, false, false, false});
        }
        (which == 0 ? entries[at].read : which == 1 ? entries[at].write : entries[at].except) = true;
      }
    }
    if (entries.empty()) return Fail(WSAEINVAL);
    int64_t ms = -1;
    if (timeout != nullptr) {
      if (timeout->tv_sec < 0 || timeout->tv_usec < 0) return Fail(WSAEINVAL);
      // Rounds up to whole milliseconds: 1 µs waits 1 ms and 1500 µs waits 2 ms. Rounding down
      // would turn a very short wait into none and make callers spin. An exact zero stays 0 and
      // only looks.
      ms = static_cast<int64_t>(timeout->tv_sec) * 1000 + (timeout->tv_usec + 999) / 1000;
    }
    long r = platform::net::posix::Poll(entries, ms);
    if (r < 0) return Fail(-r);
    int count = 0;
    for (int which = 0; which < 3; ++which) {
      FD_SET* set = sets[which];
      if (set == nullptr) continue;
      u_int kept = 0;
      // Packs the ready sockets to the front. With 5, 9 and 12 in the set and 9 idle, the array
      // starts 5, 12 and fd_count becomes 2. kept never passes i, so no unread element is
      // overwritten.
      for (u_int i = 0; i < set->fd_count; ++i) {
        SOCKET s = set->fd_array[i];
        size_t at = 0;
        while (sockets[at] != s) ++at;
        bool ready = which == 0 ? entries[at].readable : which == 1 ? entries[at].writable : entries[at].exceptional;
        if (ready) set->fd_array[kept++] = s;
      }
      set->fd_count = kept;
      // Adds up over the sets, so a socket both readable and writable counts twice, unlike in
      // Poll.
      count += static_cast<int>(kept);
    }
    return count;
  }, kWsaPolicy);
}

hostent* gethostbyname(const char* name) {
  return ExportGuard<hostent*>(nullptr, [&]() -> hostent* {
    if (!Started()) return nullptr;
    if (name == nullptr) {
      WSASetLastError(WSAEFAULT);
      return nullptr;
    }
    HostAnswer& answer = hostAnswer;
    // Collected in locals first, so a failed lookup leaves the thread's previous answer whole.
    std::vector<uint32_t> addresses;
    std::string canonical;
    uint32_t dotted;
    // An address in text form is answered without the resolver, with the text itself as the name.
    // The second test matters because inet_aton may accept text after a space, which is not a host
    // name.
    if (platform::net::posix::ParseDotted(name, &dotted) && IsHostName(name)) {
      addresses.push_back(dotted);
      canonical = name;
    } else if (!IsHostName(name)) {
      WSASetLastError(WSAHOST_NOT_FOUND);
      return nullptr;
    } else {
      long r = platform::net::posix::Resolve(name, &addresses, &canonical);
      if (r < 0) {
        WSASetLastError(static_cast<int>(-r));
        return nullptr;
      }
    }
    answer.name = canonical;
    answer.addresses = addresses;
    answer.addressList.clear();
    // Points into answer.addresses, so that vector must be complete before this loop; growing it
    // afterwards could move the elements. The null pushed last marks the end of the list for
    // callers.
    for (uint32_t& a : answer.addresses) answer.addressList.push_back(reinterpret_cast<char*>(&a));
    answer.addressList.push_back(nullptr);
    answer.entry.h_name = answer.name.data();
    answer.entry.h_aliases = answer.aliases;
    answer.entry.h_addrtype = AF_INET;
    answer.entry.h_length = 4;
    answer.entry.h_addr_list = answer.addressList.data();
    return &answer.entry;
  }, kWsaPolicy);
}

ULONG inet_addr(const char* text) {
  return ExportGuard<ULONG>(INADDR_NONE, [&]() -> ULONG {
    if (text == nullptr) return INADDR_NONE;
    uint32_t address;
    return platform::net::posix::ParseDotted(text, &address) ? address : INADDR_NONE;
  }, kWsaPolicy);
}

char* inet_ntoa(in_addr address) {
  return ExportGuard<char*>(nullptr, [&]() -> char* {
    std::string text = platform::net::posix::FormatDotted(address.s_addr);
    // The text is at most 15 characters and a zero, which fills ntoaText exactly. The thread's
    // next call overwrites it, so two results cannot be used side by side.
    std::memcpy(ntoaText, text.c_str(), std::min(text.size() + 1, sizeof ntoaText));
    ntoaText[sizeof ntoaText - 1] = 0;
    return ntoaText;
  }, kWsaPolicy);
}

u_short htons(u_short value) {
  if constexpr (std::endian::native == std::endian::big) return value;
  // 0x1234 becomes 0x3412. The shift is done in int, and the cast drops the bits above the low
  // sixteen.
  return static_cast<u_short>((value >> 8) | (value << 8));
}
// Swapping bytes is its own inverse, so the same function serves both directions; ntohl relies on
// this as well.
u_short ntohs(u_short value) { return htons(value); }
ULONG htonl(ULONG value) {
  if constexpr (std::endian::native == std::endian::big) return value;
  return __builtin_bswap32(value);
}
ULONG ntohl(ULONG value) { return htonl(value); }
