/*
 * Plays a TCP printer for tests with one thread that accepts connections and one more for each
 * connection, which records incoming bytes and sends the scripted reply. The test's thread sets
 * the script and waits for results. Script, flags and records are shared under mutex, and changed
 * is notified when a record grows or a connection ends. A connection's index in received and
 * closed is its order of acceptance.
 */
#include "sockmon/testing/fake_printer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>

namespace orv::sockmon::testing {

FakePrinter::FakePrinter(const std::string& address, uint16_t wantedPort) {
  listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int one = 1;
  ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  // Small buffers (inherited by accepted sockets) make a stalled printer
  // stall its sender soon.
  int small = 4096;
  ::setsockopt(listener, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  sockaddr_in in{};
  in.sin_family = AF_INET;
  in.sin_port = htons(wantedPort);
  ::inet_pton(AF_INET, address.c_str(), &in.sin_addr);
  if (::bind(listener, reinterpret_cast<sockaddr*>(&in), sizeof in) != 0 || ::listen(listener, 8) != 0)
    throw std::runtime_error("fake printer cannot listen on " + address);
  // With port 0 the system picked the port at bind, so the real number is read back.
  socklen_t length = sizeof in;
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&in), &length);
  port = ntohs(in.sin_port);
  // Started last, because AcceptLoop uses listener at once.
  acceptor = std::thread([this] { AcceptLoop(); });
}

FakePrinter::~FakePrinter() {
  {
    std::lock_guard lock(mutex);
    stopping = true;
  }
  changed.notify_all();
  // The acceptor is joined first: it alone adds to servers, so the list can't grow while the loop
  // below walks it.
  acceptor.join();
  for (std::thread& t : servers) t.join();
  ::close(listener);
}

void FakePrinter::SetReply(Reply r) {
  std::lock_guard lock(mutex);
  reply = std::move(r);
  // Kept apart from the reply's content, so a Reply without pieces but with closeAfter still
  // closes the connection on its first data.
  hasReply = true;
}

void FakePrinter::SetStalled(bool on) {
  std::lock_guard lock(mutex);
  stalled = on;
}

void FakePrinter::AcceptLoop() {
  for (;;) {
    {
      std::lock_guard lock(mutex);
      if (stopping) return;
    }
    pollfd p{listener, POLLIN, 0};
    // The 20 ms limit lets the loop notice stopping even when nobody connects.
    if (::poll(&p, 1, 20) <= 0) continue;
    int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    // Held until both records and the thread are added, so the new thread finds its entries in
    // place.
    std::lock_guard lock(mutex);
    size_t index = received.size();
    received.emplace_back();
    closed.push_back(false);
    servers.emplace_back([this, index, fd] { Serve(index, fd); });
    changed.notify_all();
  }
}

void FakePrinter::Serve(size_t index, int fd) {
  bool replied = false;
  for (;;) {
    bool stall, stop;
    Reply script;
    bool answer;
    {
      std::lock_guard lock(mutex);
      stop = stopping;
      stall = stalled;
      // Copied so that the sends and pauses below run without the lock and block no other thread.
      script = reply;
      answer = hasReply && !replied && !received[index].empty();
    }
    if (stop) break;
    // Checked before stall, so a connection that already brought data still gets its reply while
    // stalled.
    if (answer) {
      replied = true;
      for (const std::string& piece : script.pieces) {
        if (script.pauseMs) std::this_thread::sleep_for(std::chrono::milliseconds(script.pauseMs));
        ::send(fd, piece.data(), piece.size(), MSG_NOSIGNAL);
      }
      if (script.closeAfter) {
        ::shutdown(fd, SHUT_RDWR);
        break;
      }
      continue;
    }
    // Unread bytes fill the small receive buffer until the sender can't go on.
    if (stall) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      continue;
    }
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 20) <= 0) continue;
    char buffer[65536];
    ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    // Zero means the peer closed, a negative value an error; both end the connection.
    if (n <= 0) break;
    std::lock_guard lock(mutex);
    received[index].append(buffer, static_cast<size_t>(n));
    changed.notify_all();
  }
  // Read what is left so the sender's close is seen, then close.
  ::close(fd);
  std::lock_guard lock(mutex);
  // Reached by every way out of the loop, including closeAfter and stopping.
  closed[index] = true;
  changed.notify_all();
}

// Bytes are summed over all connections: 100 and 50 satisfy WaitFor(2, 150, ...). A condition that
// already holds returns at once.
bool FakePrinter::WaitFor(size_t connections, size_t bytes, int timeoutMs) {
  std::unique_lock lock(mutex);
  return changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
    size_t total = 0;
    for (const std::string& r : received) total += r.size();
    return received.size() >= connections && total >= bytes;
  });
}

// An index not accepted yet is waited for too.
bool FakePrinter::WaitClosed(size_t connection, int timeoutMs) {
  std::unique_lock lock(mutex);
  return changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                          [&] { return connection < closed.size() && closed[connection]; });
}

std::vector<std::string> FakePrinter::Received() {
  std::lock_guard lock(mutex);
  return received;
}

// Joined by connection, not by arrival: "A" on 0, "B" on 1, then "C" on 0 gives "ACB".
std::string FakePrinter::AllReceived() {
  std::lock_guard lock(mutex);
  std::string all;
  for (const std::string& r : received) all += r;
  return all;
}

size_t FakePrinter::Connections() {
  std::lock_guard lock(mutex);
  // Closed connections still count, since their records are kept.
  return received.size();
}

}  // namespace orv::sockmon::testing
