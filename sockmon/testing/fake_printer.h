// A printer on a loopback address for the socket tests: it accepts TCP
// connections, keeps what each one brings byte for byte, and answers data
// with a scripted reply (in pieces, with pauses, with or without closing).
// POSIX-only: it does not use winsock.h.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace orv::sockmon::testing {

struct Reply {
  std::vector<std::string> pieces;  // sent one after the other
  int pauseMs = 0;                  // before each piece
  bool closeAfter = false;          // close the connection after the last piece
};

class FakePrinter {
 public:
  // Listens on address (e.g. "127.0.31.1"), port 0 picks a free port.
  explicit FakePrinter(const std::string& address, uint16_t port = 0);
  ~FakePrinter();
  FakePrinter(const FakePrinter&) = delete;
  FakePrinter& operator=(const FakePrinter&) = delete;

  uint16_t Port() const { return port; }
  // The reply to the first data of every connection from now on.
  void SetReply(Reply reply);
  // Accepts but never reads (with small buffers), so senders stall.
  void SetStalled(bool stalled);

  // Waits until `connections` connections were accepted and the bytes of
  // all of them add up to at least `bytes`; false after timeoutMs.
  bool WaitFor(size_t connections, size_t bytes, int timeoutMs);
  // Waits until the connection with that index has been closed by the peer.
  bool WaitClosed(size_t connection, int timeoutMs);
  std::vector<std::string> Received();
  std::string AllReceived();
  size_t Connections();

 private:
  void AcceptLoop();
  void Serve(size_t index, int fd);

  int listener = -1;
  uint16_t port = 0;
  bool stopping = false;
  std::mutex mutex;
  std::condition_variable changed;
  Reply reply;
  bool hasReply = false;
  bool stalled = false;
  std::vector<std::string> received;
  std::vector<bool> closed;
  std::vector<std::thread> servers;
  std::thread acceptor;
};

}  // namespace orv::sockmon::testing
