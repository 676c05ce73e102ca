// The POSIX side of the Windows Sockets layer. Only posix_calls.cpp includes
// the system's socket headers; winsock.cpp sees plain integers: descriptors,
// IPv4 addresses and ports in network byte order. Every call returns a
// value >= 0 on success and the negated WSAE* code on failure.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform::net::posix {

// Windows socket types and IP protocol numbers are those of POSIX.
long OpenSocket(int type, int protocol);
long Close(int fd);
long Connect(int fd, uint32_t address, uint16_t port);
long Bind(int fd, uint32_t address, uint16_t port);
long Listen(int fd, int backlog);
long Accept(int fd, uint32_t* address, uint16_t* port);
long SockName(int fd, bool peer, uint32_t* address, uint16_t* port);
long Shutdown(int fd, int how);  // 0 receive, 1 send, 2 both

// Flags: the MSG_OOB and MSG_PEEK bits of Windows.
long Send(int fd, const void* data, size_t length, int flags);
long Recv(int fd, void* data, size_t length, int flags);
long SendTo(int fd, const void* data, size_t length, int flags, uint32_t address, uint16_t port);
long RecvFrom(int fd, void* data, size_t length, int flags, uint32_t* address, uint16_t* port);

// Socket options by meaning.
enum class Option { ReuseAddress, KeepAlive, SendBuffer, ReceiveBuffer, NoDelay, Error, Type };
long SetOption(int fd, Option option, int value);
long GetOption(int fd, Option option, int* value);
// Milliseconds, 0 for none.
long SetTimeout(int fd, bool receive, uint32_t milliseconds);
long GetTimeout(int fd, bool receive, uint32_t* milliseconds);
long SetNonBlocking(int fd, bool on);
bool IsNonBlocking(int fd);
long BytesAvailable(int fd, uint32_t* count);

struct PollEntry {
  int fd;
  bool read, write, except;            // asked for
  bool readable, writable, exceptional;  // answered
};
// Waits up to timeoutMs (negative: for ever). Returns the number of entries
// with an answer. An entry whose descriptor is not open gives WSAENOTSOCK.
long Poll(std::vector<PollEntry>& entries, int64_t timeoutMs);

// IPv4 addresses of a host name, in network byte order, and its canonical
// name. WSAHOST_NOT_FOUND, WSATRY_AGAIN or WSANO_RECOVERY on failure.
long Resolve(const std::string& name, std::vector<uint32_t>* addresses, std::string* canonical);
// inet_aton's reading; false for anything that is not an address.
bool ParseDotted(const char* text, uint32_t* address);
std::string FormatDotted(uint32_t address);

}  // namespace platform::net::posix
