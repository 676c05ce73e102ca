// Windows Sockets 1.1, the subset the port monitor uses, over POSIX sockets:
// start-up, stream and raw ICMP sockets, connect/send/recv, select with
// time-outs, sendto/recvfrom, the time-out socket options, host name
// resolution and the byte-order helpers. A small server side (bind, listen,
// accept, getsockname, shutdown) is there for tests and tools.
//
// As on Windows: a call that fails returns SOCKET_ERROR (or INVALID_SOCKET,
// or NULL) and sets the error that WSAGetLastError returns, which is the
// thread's last error (WSAE* codes, mapped from the POSIX errno); select
// ignores its first argument, takes sets of SOCKETs and waits for ever only
// with a NULL time-out; SO_RCVTIMEO and SO_SNDTIMEO take a DWORD of
// milliseconds; a blocking call whose time-out runs out fails with
// WSAETIMEDOUT; gethostbyname keeps its answer per thread until the next
// call. Every call but WSAStartup fails with WSANOTINITIALISED until the
// sockets layer has been started. Sending to a peer that closed the
// connection fails with WSAECONNRESET (never a signal).
//
// The calls keep their Windows names with C++ linkage: the BSD names
// (connect, send, select, ...) are the C library's own symbols in the same
// process, and a C-linkage definition would replace them for every library
// loaded. For the same reason a source file includes either this header or
// the POSIX socket headers, never both; fd_set and timeval, which the C
// library's headers always declare, are only spelt FD_SET and TIMEVAL here.
#pragma once

#if defined(_SYS_SOCKET_H) || defined(_NETINET_IN_H) || defined(_NETDB_H) || defined(_ARPA_INET_H)
#error "platform/include/winsock.h and the POSIX socket headers cannot be used in one source file"
#endif

#include "platform/include/winbase.h"
#include "platform/include/wsaerror.h"

typedef UINT_PTR SOCKET;
typedef unsigned char u_char;
typedef unsigned short u_short;
typedef unsigned int u_int;
// Windows' u_long is 32 bits; the C library's u_long is not, so ULONG stands for it.

#define INVALID_SOCKET ((SOCKET)(~0))
#define SOCKET_ERROR (-1)

#define WSADESCRIPTION_LEN 256
#define WSASYS_STATUS_LEN 128

typedef struct WSAData {
  WORD wVersion;
  WORD wHighVersion;
  char szDescription[WSADESCRIPTION_LEN + 1];
  char szSystemStatus[WSASYS_STATUS_LEN + 1];
  unsigned short iMaxSockets;
  unsigned short iMaxUdpDg;
  char* lpVendorInfo;
} WSADATA, *LPWSADATA;

// Address families, socket types, protocols and options (Windows values).
#define AF_UNSPEC 0
#define AF_INET 2
#define PF_INET AF_INET
#define SOCK_STREAM 1
#define SOCK_DGRAM 2
#define SOCK_RAW 3
#define IPPROTO_IP 0
#define IPPROTO_ICMP 1
#define IPPROTO_TCP 6
#define IPPROTO_UDP 17
#define SOL_SOCKET 0xffff
#define SO_REUSEADDR 0x0004
#define SO_KEEPALIVE 0x0008
#define SO_SNDBUF 0x1001
#define SO_RCVBUF 0x1002
#define SO_SNDTIMEO 0x1005
#define SO_RCVTIMEO 0x1006
#define SO_ERROR 0x1007
#define SO_TYPE 0x1008
#define TCP_NODELAY 0x0001
#define SOMAXCONN 0x7fffffff
#define SD_RECEIVE 0
#define SD_SEND 1
#define SD_BOTH 2
#define MSG_OOB 0x1
#define MSG_PEEK 0x2
#define FIONBIO 0x8004667eu
#define FIONREAD 0x4004667fu

#define INADDR_ANY ((ULONG)0x00000000)
#define INADDR_LOOPBACK 0x7f000001
#define INADDR_BROADCAST ((ULONG)0xffffffff)
#define INADDR_NONE 0xffffffff

#pragma pack(push, 1)
struct in_addr {
  union {
    struct {
      u_char s_b1, s_b2, s_b3, s_b4;
    } S_un_b;
    struct {
      u_short s_w1, s_w2;
    } S_un_w;
    ULONG S_addr;
  } S_un;
};
#define s_addr S_un.S_addr
typedef struct in_addr IN_ADDR, *PIN_ADDR, *LPIN_ADDR;

struct sockaddr {
  u_short sa_family;
  char sa_data[14];
};
typedef struct sockaddr SOCKADDR, *PSOCKADDR, *LPSOCKADDR;

struct sockaddr_in {
  short sin_family;
  u_short sin_port;  // network byte order
  struct in_addr sin_addr;
  char sin_zero[8];
};
typedef struct sockaddr_in SOCKADDR_IN, *PSOCKADDR_IN, *LPSOCKADDR_IN;
#pragma pack(pop)
static_assert(sizeof(in_addr) == 4 && sizeof(sockaddr) == 16 && sizeof(sockaddr_in) == 16);
static_assert(offsetof(sockaddr_in, sin_port) == 2 && offsetof(sockaddr_in, sin_addr) == 4);

struct hostent {
  char* h_name;
  char** h_aliases;
  short h_addrtype;
  short h_length;
  char** h_addr_list;
};
#define h_addr h_addr_list[0]
typedef struct hostent HOSTENT, *PHOSTENT, *LPHOSTENT;

// Windows' fd_set: a count and an array of sockets.
#define WSA_FD_SETSIZE 64
typedef struct WinsockFdSet {
  u_int fd_count;
  SOCKET fd_array[WSA_FD_SETSIZE];
} FD_SET, *PFD_SET, *LPFD_SET;

// Windows' timeval: seconds and microseconds, 32 bits each.
typedef struct WinsockTimeval {
  LONG tv_sec;
  LONG tv_usec;
} TIMEVAL, *PTIMEVAL, *LPTIMEVAL;

// ---- start-up and errors ---------------------------------------------------------
// Versions 1.1 to 2.2 are offered; a request below 1.1 fails with
// WSAVERNOTSUPPORTED. Start-ups are counted; WSACleanup undoes one.
int WSAStartup(WORD versionRequested, LPWSADATA data);
int WSACleanup();
int WSAGetLastError();
void WSASetLastError(int error);

// ---- sockets ---------------------------------------------------------------------
// AF_INET only (WSAEAFNOSUPPORT otherwise). SOCK_RAW with IPPROTO_ICMP is the
// raw ICMP socket: it needs the right to open raw sockets (WSAEACCES
// without it); what it receives starts with the IP header.
SOCKET socket(int af, int type, int protocol);
int closesocket(SOCKET s);
int connect(SOCKET s, const struct sockaddr* name, int nameLength);
int bind(SOCKET s, const struct sockaddr* name, int nameLength);
int listen(SOCKET s, int backlog);
SOCKET accept(SOCKET s, struct sockaddr* address, int* addressLength);
int getsockname(SOCKET s, struct sockaddr* name, int* nameLength);
int getpeername(SOCKET s, struct sockaddr* name, int* nameLength);
int shutdown(SOCKET s, int how);
// Returns the bytes sent or received (0 from recv: the peer closed).
int send(SOCKET s, const char* buffer, int length, int flags);
int recv(SOCKET s, char* buffer, int length, int flags);
int sendto(SOCKET s, const char* buffer, int length, int flags, const struct sockaddr* to, int toLength);
int recvfrom(SOCKET s, char* buffer, int length, int flags, struct sockaddr* from, int* fromLength);
// SOL_SOCKET: SO_RCVTIMEO, SO_SNDTIMEO (DWORD milliseconds, 0 for none),
// SO_REUSEADDR, SO_KEEPALIVE, SO_SNDBUF, SO_RCVBUF (int); IPPROTO_TCP:
// TCP_NODELAY. Others: WSAENOPROTOOPT.
int setsockopt(SOCKET s, int level, int name, const char* value, int valueLength);
// SOL_SOCKET: SO_ERROR, SO_TYPE, SO_SNDBUF, SO_RCVBUF, SO_RCVTIMEO, SO_SNDTIMEO.
int getsockopt(SOCKET s, int level, int name, char* value, int* valueLength);
// FIONBIO (non-blocking mode on/off) and FIONREAD (bytes waiting).
int ioctlsocket(SOCKET s, long command, ULONG* argument);
// Returns the number of ready sockets (the sets keep only those), 0 when the
// time-out ran out, SOCKET_ERROR on failure (WSAEINVAL with three empty sets,
// WSAENOTSOCK for a socket that is not open). A time-out of 0 seconds and 0
// microseconds is a poll.
int select(int ignored, FD_SET* readSet, FD_SET* writeSet, FD_SET* exceptSet, const TIMEVAL* timeout);

// ---- names and byte order ----------------------------------------------------------
// A host name (letters, digits, hyphens and dots) or a dotted address, IPv4
// only. Names that are not well-formed host names fail with WSAHOST_NOT_FOUND
// without asking the resolver.
struct hostent* gethostbyname(const char* name);
// Dotted IPv4 forms as inet_addr reads them ("a.b.c.d", "a.b.c", "a.b", "a",
// with decimal, octal and hexadecimal parts), in network byte order;
// INADDR_NONE for anything else.
ULONG inet_addr(const char* text);
// The dotted text of an address, kept per thread until the next call.
char* inet_ntoa(struct in_addr address);
u_short htons(u_short value);
u_short ntohs(u_short value);
ULONG htonl(ULONG value);
ULONG ntohl(ULONG value);
