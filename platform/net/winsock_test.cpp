/*
 * Checks Winsock calls against real sockets on the loopback network, on a host with /proc and
 * Linux capabilities. The fixture opens one startup before a test and closes it after, while the
 * startup test stands outside it because it needs the state before any startup. Most stream tests
 * get their sockets from Pair, which builds on Listener and Loopback. Failures are read through
 * WSAGetLastError right after the call, in places with a sentinel set first so that an old code
 * cannot pass for a new one.
 */
#include "platform/include/host/net.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "testing/alloc_failure.h"
#include "testing/net.h"
#include "testing/last_error.h"

namespace {

// WSAGetLastError gives an int.
constexpr int kSentinel = static_cast<int>(orv::testing::kSentinel);

// A failed ASSERT in SetUp keeps the test body from running. The cleanup must return 0, so a test
// has to leave the startup count as it found it.
class Winsock : public ::testing::Test {
 protected:
  void SetUp() override {
    WSADATA data;
    ASSERT_EQ(WSAStartup(MAKEWORD(1, 1), &data), 0);
  }
  void TearDown() override { EXPECT_EQ(WSACleanup(), 0); }

  // Takes the port in host order and swaps it; inet_addr already answers in network order, so the
  // address is stored as it comes.
  static sockaddr_in Loopback(u_short port, const char* address = "127.0.0.1") {
    sockaddr_in in{};
    in.sin_family = AF_INET;
    in.sin_port = htons(port);
    in.sin_addr.s_addr = inet_addr(address);
    return in;
  }

  // A listening socket on a port of its own; its port in host order.
  static SOCKET Listener(u_short* port, const char* address = "127.0.0.1") {
    SOCKET s = socket(AF_INET, SOCK_STREAM, 0);
    EXPECT_NE(s, INVALID_SOCKET);
    // Port 0 lets the system pick a free port; getsockname below overwrites this structure with
    // the port chosen.
    sockaddr_in in = Loopback(0, address);
    EXPECT_EQ(bind(s, reinterpret_cast<sockaddr*>(&in), sizeof in), 0);
    EXPECT_EQ(listen(s, 4), 0);
    int length = sizeof in;
    EXPECT_EQ(getsockname(s, reinterpret_cast<sockaddr*>(&in), &length), 0);
    *port = ntohs(in.sin_port);
    return s;
  }

  // A connected pair over loopback.
  static void Pair(SOCKET* client, SOCKET* server) {
    u_short port;
    SOCKET listening = Listener(&port);
    *client = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in in = Loopback(port);
    // The connection completes against the listen backlog before accept is called, so one thread
    // can play both ends. ASSERT needs a void function, hence the sockets come back through
    // pointers.
    ASSERT_EQ(connect(*client, reinterpret_cast<sockaddr*>(&in), sizeof in), 0);
    sockaddr_in peer{};
    int length = sizeof peer;
    *server = accept(listening, reinterpret_cast<sockaddr*>(&peer), &length);
    ASSERT_NE(*server, INVALID_SOCKET);
    EXPECT_EQ(peer.sin_addr.s_addr, inet_addr("127.0.0.1"));
    // Closing the listener leaves the accepted connection open.
    closesocket(listening);
  }

  // Returns the count of ready sockets: 1 when ready, 0 on time-out. The set is built anew on each
  // call because select overwrites it, and Winsock ignores the first argument.
  static int Select1(SOCKET s, bool write, LONG seconds, LONG micros = 0) {
    FD_SET set = {1, {s}};
    TIMEVAL tv = {seconds, micros};
    return write ? select(0, nullptr, &set, nullptr, &tv) : select(0, &set, nullptr, nullptr, &tv);
  }
};

TEST(WinsockStartup, VersionsAndCallsBeforeStartup) {
  // With the sentinel in place, the code read below must have been set by the failed socket call.
  WSASetLastError(kSentinel);
  EXPECT_EQ(socket(AF_INET, SOCK_STREAM, 0), INVALID_SOCKET);
  EXPECT_EQ(WSAGetLastError(), WSANOTINITIALISED);
  EXPECT_EQ(gethostbyname("localhost"), nullptr);
  EXPECT_EQ(WSAGetLastError(), WSANOTINITIALISED);
  EXPECT_EQ(WSACleanup(), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSANOTINITIALISED);

  struct Case {
    WORD requested;
    int result;
    WORD granted;
  };
  // MAKEWORD takes the major version first, as the low byte. Requests below 1.1 are refused, 1.1
  // and 2.2 are granted as asked, and 3.0 is brought down to 2.2.
  const Case cases[] = {
      {MAKEWORD(1, 0), WSAVERNOTSUPPORTED, 0},
      {MAKEWORD(0, 9), WSAVERNOTSUPPORTED, 0},
      {MAKEWORD(1, 1), 0, MAKEWORD(1, 1)},
      {MAKEWORD(2, 2), 0, MAKEWORD(2, 2)},
      {MAKEWORD(3, 0), 0, MAKEWORD(2, 2)},
  };
  for (const Case& c : cases) {
    WSADATA data{};
    EXPECT_EQ(WSAStartup(c.requested, &data), c.result) << std::hex << c.requested;
    // Only a startup that succeeded is paired with a cleanup; a refused one has nothing to undo.
    if (c.result == 0) {
      EXPECT_EQ(data.wVersion, c.granted);
      EXPECT_EQ(data.wHighVersion, MAKEWORD(2, 2));
      EXPECT_EQ(WSACleanup(), 0);
    }
  }

  // The injected failure stays until it is set back to 0; left in place it would also break the
  // SetUp of later tests.
  platform::net::SetStartupFailure(WSASYSNOTREADY);
  WSADATA data{};
  EXPECT_EQ(WSAStartup(MAKEWORD(1, 1), &data), WSASYSNOTREADY);
  platform::net::SetStartupFailure(0);
  // The failed startup must not count as one, so sockets are still refused.
  EXPECT_EQ(socket(AF_INET, SOCK_STREAM, 0), INVALID_SOCKET);
}

TEST_F(Winsock, StreamRoundTripAndOrderlyClose) {
  SOCKET client, server;
  Pair(&client, &server);
  EXPECT_EQ(Select1(client, true, 0), 1);  // writable at once
  EXPECT_EQ(Select1(server, false, 0), 0);  // nothing to read: a pure poll
  const char message[] = "\x1b%-12345X@PJL INFO ID\r\n";
  // The terminating NUL is not sent: the array has 24 bytes and 23 go out. The zeroed buffer on
  // the receiving side supplies the end of the string.
  ASSERT_EQ(send(client, message, sizeof message - 1, 0), static_cast<int>(sizeof message - 1));
  EXPECT_EQ(Select1(server, false, 5), 1);
  char buffer[64] = {};
  EXPECT_EQ(recv(server, buffer, sizeof buffer, 0), static_cast<int>(sizeof message - 1));
  EXPECT_EQ(std::string(buffer), message);

  ASSERT_EQ(shutdown(client, SD_SEND), 0);
  EXPECT_EQ(Select1(server, false, 5), 1);  // the close reads as readable
  // Zero bytes means the peer ended its sending side in order, as distinct from SOCKET_ERROR.
  EXPECT_EQ(recv(server, buffer, sizeof buffer, 0), 0);
  EXPECT_EQ(closesocket(client), 0);
  EXPECT_EQ(closesocket(server), 0);
}

TEST_F(Winsock, SelectKeepsOnlyReadySocketsAndRefusesBadSets) {
  SOCKET a, b, c, d;
  Pair(&a, &b);
  Pair(&c, &d);
  ASSERT_EQ(send(c, "x", 1, 0), 1);
  // The ready socket sits between two that are not, so the result shows that select moves it from
  // index 1 to index 0.
  FD_SET readable = {3, {b, d, b}};
  FD_SET writable = {1, {a}};
  TIMEVAL tv = {5, 0};
  // d is readable, a writable; b appears twice and is not ready.
  EXPECT_EQ(select(0, &readable, &writable, nullptr, &tv), 2);
  ASSERT_EQ(readable.fd_count, 1u);
  EXPECT_EQ(readable.fd_array[0], d);
  ASSERT_EQ(writable.fd_count, 1u);
  EXPECT_EQ(writable.fd_array[0], a);

  // With no socket in any set, select must fail at once rather than serve as a five-second sleep.
  FD_SET empty = {0, {}};
  WSASetLastError(kSentinel);
  EXPECT_EQ(select(0, &empty, nullptr, nullptr, &tv), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAEINVAL);

  for (SOCKET s : {a, b, c, d}) EXPECT_EQ(closesocket(s), 0);
  // No socket is opened after the closes, so the old value of a cannot have been given to a new
  // one.
  FD_SET stale = {1, {a}};
  EXPECT_EQ(select(0, &stale, nullptr, nullptr, &tv), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAENOTSOCK);
  EXPECT_EQ(closesocket(a), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAENOTSOCK);
  EXPECT_EQ(closesocket(0), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAENOTSOCK);
}

TEST_F(Winsock, ErrorsAreWindowsCodes) {
  // A port that nobody listens on: bind one, read its number, close it.
  u_short port;
  closesocket(Listener(&port, "127.0.0.7"));
  SOCKET s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in in = Loopback(port, "127.0.0.7");
  EXPECT_EQ(connect(s, reinterpret_cast<sockaddr*>(&in), sizeof in), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAECONNREFUSED);
  closesocket(s);

  // A known family with an unknown type gives the type error; the next call has a valid type and
  // gives the family error.
  EXPECT_EQ(socket(AF_INET, 99, 0), INVALID_SOCKET);
  EXPECT_EQ(WSAGetLastError(), WSAESOCKTNOSUPPORT);
  EXPECT_EQ(socket(23 /* AF_INET6 */, SOCK_STREAM, 0), INVALID_SOCKET);
  EXPECT_EQ(WSAGetLastError(), WSAEAFNOSUPPORT);

  SOCKET client, server;
  Pair(&client, &server);
  // A receive time-out is WSAETIMEDOUT on a blocking socket ...
  DWORD ms = 100;
  // The time-out is a DWORD in milliseconds, unlike the timeval of POSIX sockets, and must read
  // back in the same unit.
  ASSERT_EQ(setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<char*>(&ms), sizeof ms), 0);
  DWORD got = 0;
  int length = sizeof got;
  ASSERT_EQ(getsockopt(client, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<char*>(&got), &length), 0);
  EXPECT_EQ(got, 100u);
  char byte;
  // Nothing has been sent from the server end, so this waits out the 100 ms.
  EXPECT_EQ(recv(client, &byte, 1, 0), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAETIMEDOUT);
  // ... and WSAEWOULDBLOCK on a non-blocking one.
  ULONG on = 1;
  ASSERT_EQ(ioctlsocket(client, FIONBIO, &on), 0);
  EXPECT_EQ(recv(client, &byte, 1, 0), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);

  // Sending to a peer that has gone fails with an error, not a signal.
  closesocket(server);
  int result = 0;
  // The first send after the peer closes can still succeed, since the reset comes back only in
  // answer to it. Up to 50 tries with 10 ms pauses give it about half a second.
  for (int i = 0; i < 50 && result != SOCKET_ERROR; ++i) {
    result = send(client, "data", 4, 0);
    if (result != SOCKET_ERROR) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(result, SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAECONNRESET);
  closesocket(client);

  EXPECT_EQ(setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<char*>(&ms), sizeof ms), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAENOTSOCK);
}

TEST_F(Winsock, AddressesAndNames) {
  struct Case {
    const char* text;
    ULONG address;  // host order; INADDR_NONE for none
  };
  const Case cases[] = {
      {"127.0.0.1", 0x7f000001},  {"10.1.2.3", 0x0a010203}, {"127.1", 0x7f000001},
      {"0x7f.0.0.2", 0x7f000002}, {"plotter7", INADDR_NONE}, {"1.2.3.256", INADDR_NONE},
      {"", INADDR_NONE},
  };
  for (const Case& c : cases) {
    ULONG got = inet_addr(c.text);
    EXPECT_EQ(got == INADDR_NONE ? got : ntohl(got), c.address) << c.text;
  }
  // This value holds on a little-endian host.
  EXPECT_EQ(htons(0x1234), 0x3412);
  EXPECT_EQ(ntohl(htonl(0x01020304u)), 0x01020304u);
  in_addr in;
  in.s_addr = inet_addr("192.0.2.9");
  EXPECT_STREQ(inet_ntoa(in), "192.0.2.9");

  hostent* host = gethostbyname("localhost");
  ASSERT_NE(host, nullptr);
  EXPECT_EQ(host->h_addrtype, AF_INET);
  EXPECT_EQ(host->h_length, 4);
  ULONG first;
  std::memcpy(&first, host->h_addr, 4);
  EXPECT_EQ(ntohl(first) >> 24, 127u);

  host = gethostbyname("127.0.0.42");
  ASSERT_NE(host, nullptr);
  std::memcpy(&first, host->h_addr_list[0], 4);
  EXPECT_EQ(first, inet_addr("127.0.0.42"));
  EXPECT_EQ(host->h_addr_list[1], nullptr);

  // Texts that are no host names never reach the resolver.
  for (const char* bad : {"plotter 7", "$(reboot)", "a/b", "-x", "a..b", ""}) {
    // Set again on each pass, since the previous name left the very code expected here.
    WSASetLastError(kSentinel);
    EXPECT_EQ(gethostbyname(bad), nullptr) << bad;
    EXPECT_EQ(WSAGetLastError(), WSAHOST_NOT_FOUND) << bad;
  }
}

TEST_F(Winsock, RawIcmpSocketNeedsTheRight) {
  if (!orv::testing::CanOpenRawSockets()) {
    SOCKET s = socket(AF_INET, SOCK_RAW, IPPROTO_ICMP);
    EXPECT_EQ(s, INVALID_SOCKET);
    EXPECT_EQ(WSAGetLastError(), WSAEACCES);
    GTEST_SKIP() << "this process may not open raw sockets; only the refusal was checked";
  }
  // With the right: a raw ICMP socket takes an echo request for 127.0.0.1
  // and delivers datagrams that start with the IP header.
  SOCKET s = socket(AF_INET, SOCK_RAW, IPPROTO_ICMP);
  ASSERT_NE(s, INVALID_SOCKET);
  // Bounds each recvfrom to two seconds, so a missing reply fails the test instead of hanging it.
  DWORD ms = 2000;
  ASSERT_EQ(setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<char*>(&ms), sizeof ms), 0);
  // An ICMP echo request: type 8, code 0, a zero checksum to be filled in, the identifier bytes
  // 0x34 0x12, and sequence 0.
  unsigned char echo[8] = {8, 0, 0, 0, 0x34, 0x12, 0, 0};
  // The one's-complement sum of the 16-bit words read in memory order, which
  // gives the right checksum whatever the byte order.
  uint16_t words[4];
  std::memcpy(words, echo, sizeof echo);
  // The checksum and sequence words are zero and can be left out. On a little-endian host 0x0008 +
  // 0x1234 = 0x123c, whose complement is 0xedc3; there is no carry to fold in.
  uint16_t checksum = static_cast<uint16_t>(~(words[0] + words[2]));
  std::memcpy(echo + 2, &checksum, 2);
  sockaddr_in to = Loopback(0);
  ASSERT_EQ(sendto(s, reinterpret_cast<char*>(echo), sizeof echo, 0, reinterpret_cast<sockaddr*>(&to), sizeof to),
            8);
  bool sawReply = false;
  // The raw socket may also receive the request itself or other ICMP traffic, so up to four
  // datagrams are read in search of the reply.
  for (int i = 0; i < 4 && !sawReply; ++i) {
    unsigned char datagram[1024];
    sockaddr_in from{};
    int fromLength = sizeof from;
    int n = recvfrom(s, reinterpret_cast<char*>(datagram), sizeof datagram, 0, reinterpret_cast<sockaddr*>(&from),
                     &fromLength);
    ASSERT_GT(n, 20);
    // The low four bits count 32-bit words: a first byte of 0x45 gives 5 * 4 = 20 bytes of header.
    int header = (datagram[0] & 0x0f) * 4;
    EXPECT_EQ(datagram[0] >> 4, 4);  // IPv4
    EXPECT_EQ(from.sin_addr.s_addr, inet_addr("127.0.0.1"));
    // Type 0 marks a reply, and the identifier ties it to this request; the looped-back request
    // has type 8 and is passed over.
    sawReply = datagram[header] == 0 && datagram[header + 4] == 0x34 && datagram[header + 5] == 0x12;
  }
  EXPECT_TRUE(sawReply);
  closesocket(s);

  std::string whyNot;
  int error = 0;
  // Starts at a value other than INVALID_SOCKET, so the check below passes only if the callback
  // stored a refusal.
  SOCKET refused = 0;
  bool ran = orv::testing::RunWithoutRawSockets(
      [&] {
        refused = socket(AF_INET, SOCK_RAW, IPPROTO_ICMP);
        // Read straight after the call, before anything else can change the last error.
        error = WSAGetLastError();
      },
      &whyNot);
  if (!ran) GTEST_SKIP() << "cannot drop CAP_NET_RAW: " << whyNot;
  EXPECT_EQ(refused, INVALID_SOCKET);
  EXPECT_EQ(error, WSAEACCES);
}

}  // namespace

namespace {

// The count includes the descriptor that the directory iterator itself holds, so only the
// difference between two counts has meaning.
size_t OpenDescriptors() {
  size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++count;
  return count;
}

// A socket the layer cannot record (its table refuses the allocation) is
// refused with WSA_NOT_ENOUGH_MEMORY and its descriptor closed again.
TEST_F(Winsock, AllocationFailureRefusesASocketAndClosesIt) {
  const size_t before = OpenDescriptors();
  WSASetLastError(kSentinel);
  SOCKET s;
  {
    // The scope ends right after the socket call, because the checks and the descriptor count
    // below need to allocate.
    orv::testing::FailAllocations fail;
    s = socket(AF_INET, SOCK_STREAM, 0);
  }
  EXPECT_EQ(s, INVALID_SOCKET);
  EXPECT_EQ(WSAGetLastError(), WSA_NOT_ENOUGH_MEMORY);
  EXPECT_EQ(OpenDescriptors(), before);
  // A socket opened now must succeed, showing that the failure left the layer usable.
  s = socket(AF_INET, SOCK_STREAM, 0);
  EXPECT_NE(s, INVALID_SOCKET);
  EXPECT_EQ(closesocket(s), 0);
}

}  // namespace
