/*
 * Wraps a Winsock socket in calls that wait for a limited time and throw CBlockingSocketException
 * on failure. Create comes first, and a handle of 0 means there is no socket. Connect pings the
 * address through EchoCheck before it tries TCP; Send and Receive then wait in select before they
 * move data. FinishSending ends the sending side and waits for the peer to close its own. Close
 * reports errors, while Cleanup is the quiet form for error paths.
 */
#include "sockmon/blocking_socket.h"

#include <algorithm>
#include <atomic>
#include <cstring>

namespace orv::sockmon {
namespace {

// The default argument is evaluated at each call, so it picks up the last socket error there. Pass
// the error explicitly when another socket call has come in between.
[[noreturn]] void Throw(const char* operation, int error = WSAGetLastError()) {
  throw CBlockingSocketException(operation, error);
}

// Closes the raw socket of the echo check on every path.
class RawSocket {
 public:
  explicit RawSocket(SOCKET s) : s(s) {}
  ~RawSocket() {
    if (s != INVALID_SOCKET) closesocket(s);
  }
  // A copy would close the same socket twice.
  RawSocket(const RawSocket&) = delete;
  RawSocket& operator=(const RawSocket&) = delete;
  SOCKET get() const { return s; }

 private:
  SOCKET s;
};

bool SetTimeouts(SOCKET s, DWORD ms) {
  return setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&ms), sizeof ms) == 0 &&
         setsockopt(s, SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char*>(&ms), sizeof ms) == 0;
}

// Shared by all threads, so that concurrent checks take different sequence numbers. It wraps from
// 65535 to 0.
std::atomic<USHORT> nextSequence{0};

}  // namespace

void CBlockingSocket::Create(int type) {
  SOCKET s = socket(AF_INET, type, 0);
  if (s == INVALID_SOCKET) Throw("Create");
  handle = s;
}

void CBlockingSocket::Close() {
  if (handle == 0) return;
  SOCKET s = handle;
  // Cleared before closesocket, so that a Cleanup after the throw does not close the handle a
  // second time.
  handle = 0;
  if (closesocket(s) == SOCKET_ERROR) Throw("Close");
}

void CBlockingSocket::Cleanup() {
  if (handle == 0) return;
  // Keeps the error that led here, since closesocket may overwrite it before the caller reads it.
  int saved = WSAGetLastError();
  closesocket(handle);
  handle = 0;
  WSASetLastError(saved);
}

void CBlockingSocket::Connect(const sockaddr_in& address, int seconds) {
  // The echo check is a separate wait with its own limit, not counted in seconds.
  if (!EchoCheck(address.sin_addr.s_addr)) Throw("Connect");
  // Without blocking, so that a printer that never accepts (its SYNs
  // dropped, its accept queue full) holds the caller no longer than the
  // port's time-out rather than the system's connect retries.
  ULONG on = 1, off = 0;
  if (ioctlsocket(handle, FIONBIO, &on) == SOCKET_ERROR) Throw("Connect");
  if (connect(handle, reinterpret_cast<const sockaddr*>(&address), sizeof address) == SOCKET_ERROR) {
    int error = WSAGetLastError();
    // These two errors mean that the connection is under way; anything else is final.
    if (error != WSAEWOULDBLOCK && error != WSAEINPROGRESS) Throw("Connect", error);
    FD_SET writable = {1, {handle}};
    TIMEVAL tv = {seconds, 0};
    int ready = select(0, nullptr, &writable, nullptr, &tv);
    if (ready == 0) Throw("Connect", WSAETIMEDOUT);
    if (ready == SOCKET_ERROR) Throw("Connect");
    int result = 0;
    int length = sizeof result;
    if (getsockopt(handle, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&result), &length) == SOCKET_ERROR)
      Throw("Connect");
    if (result != 0) Throw("Connect", result);
  }
  if (ioctlsocket(handle, FIONBIO, &off) == SOCKET_ERROR) Throw("Connect");
}

// May send less than length. The caller must go on from the returned count.
int CBlockingSocket::Send(const char* buffer, int length, int seconds) {
  FD_SET writable = {1, {handle}};
  TIMEVAL tv = {seconds, 0};
  int ready = select(0, nullptr, &writable, nullptr, &tv);
  if (ready == 0) Throw("Send timeout", WSAETIMEDOUT);
  if (ready == SOCKET_ERROR) Throw("Send");
  // The socket takes some data now; a non-blocking send takes what fits, so
  // a printer that stops reading holds the caller no longer than the wait.
  ULONG on = 1, off = 0;
  if (ioctlsocket(handle, FIONBIO, &on) == SOCKET_ERROR) Throw("Send");
  int sent = send(handle, buffer, length, 0);
  // Saved before the switch back to blocking mode, which can change the last error. The switch is
  // made even after a failed send.
  int error = WSAGetLastError();
  ioctlsocket(handle, FIONBIO, &off);
  if (sent == SOCKET_ERROR) Throw("Send", error);
  return sent;
}

int CBlockingSocket::Receive(char* buffer, int length, int seconds) {
  return Receive(buffer, length, std::chrono::seconds(seconds));
}

// Returns 0 when the peer has closed its sending side; silence is a time-out exception instead.
int CBlockingSocket::Receive(char* buffer, int length, std::chrono::milliseconds wait) {
  FD_SET readable = {1, {handle}};
  const auto ms = std::max<long long>(wait.count(), 0);
  // TIMEVAL takes seconds and microseconds: 1500 ms gives 1 and 500000. A negative wait was raised
  // to 0, which makes select poll once.
  TIMEVAL tv = {static_cast<LONG>(ms / 1000), static_cast<LONG>(ms % 1000 * 1000)};
  int ready = select(0, &readable, nullptr, nullptr, &tv);
  if (ready == 0) Throw("Receive timeout", WSAETIMEDOUT);
  if (ready == SOCKET_ERROR) Throw("Receive");
  int received = recv(handle, buffer, length, 0);
  if (received == SOCKET_ERROR) Throw("Receive");
  return received;
}

void CBlockingSocket::FinishSending(int seconds) {
  // Tells the printer that no more data follows; receiving still works, and the loop below relies
  // on that.
  if (shutdown(handle, SD_SEND) == SOCKET_ERROR) Throw("Send");
  // One deadline covers all the reads, so each gets only what is left. A negative seconds counts
  // as 0, as the unsigned cast would make it a huge wait.
  const ULONGLONG deadline = GetTickCount64() + static_cast<ULONGLONG>(std::max(seconds, 0)) * 1000;
  char dropped[4096];
  for (;;) {
    const ULONGLONG now = GetTickCount64();
    const ULONGLONG left = now < deadline ? deadline - now : 0;
    // 0 bytes means that the printer has closed its side. Other data is read only to be dropped.
    if (Receive(dropped, sizeof dropped, std::chrono::milliseconds(left)) == 0) return;
    // A printer that keeps talking is no more done than a silent one.
    if (left == 0) Throw("Receive timeout", WSAETIMEDOUT);
  }
}

// Takes the first IPv4 address of the list. It is already in network byte order, so only the port
// is converted.
sockaddr_in CBlockingSocket::GetHostByName(const char* name, USHORT port) {
  hostent* host = gethostbyname(name);
  if (host == nullptr || host->h_addr_list == nullptr || host->h_addr_list[0] == nullptr)
    Throw("GetHostByName");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  std::memcpy(&address.sin_addr.s_addr, host->h_addr_list[0], sizeof address.sin_addr.s_addr);
  return address;
}

// One's complement sum of 16-bit words. They are summed in memory order, so the result can be
// stored back as it is. Carries are folded until none is left: 0x1FFFF gives 0x10000, then 1, and
// the result is 0xFFFE.
USHORT InternetChecksum(const BYTE* data, int length) {
  uint32_t sum = 0;
  int i = 0;
  for (; i + 1 < length; i += 2) {
    USHORT word;
    std::memcpy(&word, data + i, 2);
    sum += word;
  }
  if (i < length) {
    // An odd last byte is paired with a zero byte.
    BYTE last[2] = {data[i], 0};
    USHORT word;
    std::memcpy(&word, last, 2);
    sum += word;
  }
  while (sum >> 16) sum = (sum & 0xffff) + (sum >> 16);
  return static_cast<USHORT>(~sum);
}

// out must hold kEchoRequestSize bytes and at least the 44 written here.
void BuildEchoRequest(BYTE* out, USHORT identifier, USHORT sequence, DWORD tickCount) {
  std::memset(out, 0, kEchoRequestSize);
  out[0] = 8;  // echo request
  out[1] = 0;
  std::memcpy(out + 4, &identifier, 2);
  std::memcpy(out + 6, &sequence, 2);
  std::memcpy(out + 8, &tickCount, 4);
  std::memset(out + 12, 'E', 32);
  // Computed while its own field is still zero, as ICMP requires, and so it must come last.
  USHORT checksum = InternetChecksum(out, kEchoRequestSize);
  std::memcpy(out + 2, &checksum, 2);
}

EchoVerdict JudgeEchoReply(const BYTE* datagram, int length, USHORT identifier) {
  if (length < 1) return EchoVerdict::Wrong;
  // The low four bits give the IP header length in 32-bit words: 0x45 means 20 bytes, so at least
  // 28 are needed with the 8 of the ICMP header.
  int header = (datagram[0] & 0x0f) * 4;
  if (length < header + 8) return EchoVerdict::Wrong;
  const BYTE* icmp = datagram + header;
  USHORT id;
  std::memcpy(&id, icmp + 4, 2);
  // On a local address the raw socket also sees the request itself; and it
  // sees the replies to every process's requests.
  if (icmp[0] == 8) return EchoVerdict::NotOurs;
  if (icmp[0] != 0) return EchoVerdict::Wrong;
  return id == identifier ? EchoVerdict::Answered : EchoVerdict::NotOurs;
}

// True means that the host answered or that no check was possible. On false, the last socket error
// tells Connect why.
bool EchoCheck(ULONG address) {
  RawSocket raw(socket(AF_INET, SOCK_RAW, IPPROTO_ICMP));
  if (raw.get() == INVALID_SOCKET) {
    int error = WSAGetLastError();
    // The system does not let this process send echo requests: no check.
    return error == WSAEACCES || error == WSAESOCKTNOSUPPORT;
  }
  if (!SetTimeouts(raw.get(), kEchoWaitMs)) return false;

  BYTE request[kEchoBufferSize];
  const USHORT identifier = static_cast<USHORT>(GetCurrentProcessId() & 0xffff);
  BuildEchoRequest(request, identifier, nextSequence.fetch_add(1), GetTickCount());
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = address;
  if (sendto(raw.get(), reinterpret_cast<const char*>(request), kEchoRequestSize, 0,
             reinterpret_cast<const sockaddr*>(&to), sizeof to) == SOCKET_ERROR) {
    // A send that is denied counts as no check, like a denied socket.
    return WSAGetLastError() == WSAEACCES;
  }

  const DWORD start = GetTickCount();
  for (;;) {
    BYTE datagram[kEchoBufferSize];
    sockaddr_in from{};
    int fromLength = sizeof from;
    int received = recvfrom(raw.get(), reinterpret_cast<char*>(datagram), sizeof datagram, 0,
                            reinterpret_cast<sockaddr*>(&from), &fromLength);
    if (received == SOCKET_ERROR) {
      // Silence and other receive errors are both reported as a host that is down.
      WSASetLastError(WSAEHOSTDOWN);
      return false;
    }
    EchoVerdict verdict =
        from.sin_addr.s_addr == address ? JudgeEchoReply(datagram, received, identifier) : EchoVerdict::NotOurs;
    if (verdict == EchoVerdict::NotOurs) {
      // Unsigned subtraction stays right when the tick count wraps.
      DWORD waited = GetTickCount() - start;
      // Packets that are not ours must not extend the wait, so the time-out shrinks to the rest.
      // The first test also keeps it from becoming 0, which Winsock takes as no limit.
      if (waited >= kEchoWaitMs || !SetTimeouts(raw.get(), kEchoWaitMs - waited)) {
        WSASetLastError(WSAEHOSTDOWN);
        return false;
      }
      continue;
    }
    Sleep(kEchoPauseMs);
    if (verdict == EchoVerdict::Wrong) {
      WSASetLastError(WSAEHOSTUNREACH);
      return false;
    }
    return true;
  }
}

}  // namespace orv::sockmon
