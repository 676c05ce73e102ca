// The socket layer of the port monitor: a blocking TCP socket whose every
// send and receive waits at most a given number of seconds, and the ICMP
// echo check made before every connection. Its operations throw
// CBlockingSocketException; the monitor's port functions catch it.
#pragma once

#include <chrono>
#include <exception>
#include <string>

#include "platform/include/winsock.h"

namespace orv::sockmon {

class CBlockingSocketException : public std::exception {
 public:
  // error: the Windows Sockets error at the time of the failure.
  CBlockingSocketException(const char* operation, int error) : operation(operation), error(error) {}
  const char* what() const noexcept override { return operation.c_str(); }

  // "Create", "Close", "Connect", "Send", "Send timeout", "Receive",
  // "Receive timeout" or "GetHostByName".
  std::string operation;
  int error;
};

class CBlockingSocket {
 public:
  CBlockingSocket() = default;
  ~CBlockingSocket() { Cleanup(); }
  CBlockingSocket(const CBlockingSocket&) = delete;
  CBlockingSocket& operator=(const CBlockingSocket&) = delete;

  // socket(AF_INET, type, 0).
  void Create(int type = SOCK_STREAM);
  // closesocket; the handle is 0 afterwards even when closing fails.
  void Close();
  // Closes without throwing, for failure paths.
  void Cleanup();
  // The ICMP echo check, then connect(), waiting up to seconds for the
  // printer to accept; WSAETIMEDOUT when it does not.
  void Connect(const sockaddr_in& address, int seconds);
  // Waits up to seconds for the socket to take data, then sends what it
  // takes of the buffer without waiting further; returns the bytes taken.
  int Send(const char* buffer, int length, int seconds);
  // Waits up to seconds for data, then one recv(); 0 when the peer closed.
  int Receive(char* buffer, int length, int seconds);
  int Receive(char* buffer, int length, std::chrono::milliseconds wait);
  // Ends the sending side, so the printer reads to the end of the job, and
  // waits up to seconds in all for it to close its side, dropping what it
  // sends meanwhile. Only then has the printer taken every byte: bytes the
  // socket accepted may still sit in the buffers of either host. Throws
  // "Send" when the shutdown fails and "Receive timeout" when the printer
  // keeps its side open.
  void FinishSending(int seconds);
  // The first IPv4 address of a host with the port in network byte order.
  static sockaddr_in GetHostByName(const char* name, USHORT port);

  bool IsOpen() const { return handle != 0; }
  SOCKET Handle() const { return handle; }

 private:
  SOCKET handle = 0;
};

// ---- the ICMP echo check --------------------------------------------------------
inline constexpr int kEchoRequestSize = 44;
inline constexpr int kEchoBufferSize = 1024;
inline constexpr DWORD kEchoWaitMs = 5000;
inline constexpr DWORD kEchoPauseMs = 500;

// RFC 1071: the one's-complement of the one's-complement sum of the 16-bit
// words in memory order (a trailing odd byte padded with zero), which is the
// right checksum whatever the host's byte order.
USHORT InternetChecksum(const BYTE* data, int length);

// The 44-byte echo request: type 8, code 0, checksum, identifier, sequence
// number, the tick count, and 32 bytes of 'E'.
void BuildEchoRequest(BYTE* out, USHORT identifier, USHORT sequence, DWORD tickCount);

enum class EchoVerdict {
  Answered,  // an echo reply with our identifier
  Wrong,     // a short datagram or another answer: the check fails
  NotOurs,   // our own request seen on a local address, or a reply to someone
             // else's request: wait for the next datagram
};
// Judges one datagram received on the raw socket (it starts with the IP
// header) that came from the address the request went to.
EchoVerdict JudgeEchoReply(const BYTE* datagram, int length, USHORT identifier);

// The reachability check: true when the host answered the echo request, or
// when this system does not let the process open raw ICMP sockets. False
// with the Windows Sockets error set otherwise (WSAEHOSTDOWN when nothing
// came within 5 s).
bool EchoCheck(ULONG address);

}  // namespace orv::sockmon
