/*
 * Runs the printer's TCP side: Bind prepares the listening socket, Run accepts connections, and
 * each connection gets a detached thread in Session. Session stores the bytes, searches them for
 * queries and calls Reply, which applies the configured faults and sends through SendAll. Bind
 * must come before Run. The threads share the configuration, which they only read, the atomic stop
 * flag, and the two connection counters, which the mutex guards.
 */
#include "tools/printer-sim/sim_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <thread>

namespace orv::printersim {
namespace {

void SleepMs(unsigned ms) {
  if (ms) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

}  // namespace

Server::Server(PrinterConfig c, std::filesystem::path dir) : config(std::move(c)), captureDir(std::move(dir)) {}

Server::~Server() {
  if (listenFd >= 0) close(listenFd);
}

uint16_t Server::Bind(const std::string& address, uint16_t port) {
  listenFd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listenFd < 0) throw std::runtime_error("socket failed");
  int one = 1;
  // Lets a restarted simulator bind its port while old connections still linger in TIME_WAIT.
  setsockopt(listenFd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  if (inet_pton(AF_INET, address.c_str(), &addr.sin_addr) != 1) {
    throw std::runtime_error("not an IPv4 address: " + address);
  }
  if (bind(listenFd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    throw std::runtime_error("cannot bind " + address + ":" + std::to_string(port));
  }
  // A slow printer's small receive buffer (inherited by accepted sockets)
  // keeps a sender from getting far ahead of what the printer has read.
  if (config.faults.readDelayMs) {
    int size = 8192;
    setsockopt(listenFd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
  }
  socklen_t len = sizeof addr;
  // With port 0 the system has chosen the port during bind, so it is read back for the caller.
  getsockname(listenFd, reinterpret_cast<sockaddr*>(&addr), &len);
  // A bound socket that does not listen answers every connection with a reset.
  if (!config.faults.refuse && listen(listenFd, 16) != 0) throw std::runtime_error("listen failed");
  return ntohs(addr.sin_port);
}

// Only sets the atomic flag, so a signal handler can call it; Run sees it within about one 50 ms
// wait.
void Server::Stop() { stopping = true; }

void Server::Run(unsigned maxConnections) {
  unsigned number = 0;
  while (!stopping) {
    {
      std::lock_guard lock(mutex);
      // Reaching the limit is not enough: connections accepted meanwhile must end too. Both
      // counters are read under one lock, matching Session's final update.
      if (maxConnections != 0 && ended >= maxConnections && active == 0) break;
    }
    if (config.faults.refuse) {
      SleepMs(50);
      continue;
    }
    pollfd p{listenFd, POLLIN, 0};
    if (poll(&p, 1, 50) <= 0) continue;
    int fd = accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    {
      // Counted before the thread starts, so Run cannot see zero active connections while a
      // session is about to begin.
      std::lock_guard lock(mutex);
      ++active;
    }
    // The number is fixed here, in accept order, not when the thread gets to run. A detached
    // thread uses this object, so the Server must outlive its sessions.
    std::thread([this, fd, n = ++number] { Session(fd, n); }).detach();
  }
  // Connections still open (a stall) end with the process.
}

bool Server::SendAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    // send may take only part of the data, hence the loop; MSG_NOSIGNAL turns a vanished peer into
    // an error instead of a SIGPIPE that would end the process.
    ssize_t n = send(fd, data, size, MSG_NOSIGNAL);
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// False when the connection is to end.
bool Server::Reply(int fd, const std::string& category) {
  const Faults& f = config.faults;
  // Tested before AppliesTo, so "only" does not limit "ignore". Returning true keeps the
  // connection open for later queries.
  if (f.ignore.count(category)) return true;
  std::string reply = BuildReply(config, category);
  if (!f.AppliesTo(category)) return SendAll(fd, reply.data(), reply.size());
  if (f.noFormFeed && !reply.empty() && reply.back() == '\f') reply.pop_back();
  if (f.garble) {
    // Hits offsets 2, 6, 10 and so on: "@PJL INFO ID" becomes "@P#L I#FO #D". The form feed is
    // spared so the reply still ends.
    for (size_t i = 2; i < reply.size(); i += 4) {
      if (reply[i] != '\f') reply[i] = '#';
    }
  }
  SleepMs(f.delayMs);
  if (f.dripMs) {
    // Every byte comes within any read time-out, and the reply never ends.
    if (!reply.empty() && reply.back() == '\f') reply.pop_back();
    for (size_t at = 0; !stopping; ++at) {
      const char byte = at < reply.size() ? reply[at] : ' ';
      if (!SendAll(fd, &byte, 1)) return false;
      SleepMs(f.dripMs);
    }
    return false;
  }
  size_t limit = f.closeMidReply ? reply.size() / 2 : reply.size();
  // Without a split the whole limit is one piece. A 22-byte reply split by 4 goes out as five
  // pieces of 4 and one of 2, with five pauses.
  size_t piece = f.split ? f.split : limit;
  for (size_t at = 0; at < limit; at += piece) {
    if (at) SleepMs(f.splitDelayMs);
    if (!SendAll(fd, reply.data() + at, std::min(piece, limit - at))) return false;
  }
  return !f.closeMidReply;
}

void Server::Session(int fd, unsigned number) {
  std::filesystem::path part, done;
  std::ofstream capture;
  if (!captureDir.empty()) {
    char name[32];
    std::snprintf(name, sizeof name, "job-%04u.prn", number);
    done = captureDir / name;
    part = done;
    part += ".part";
    capture.open(part, std::ios::binary);
  }
  if (config.faults.stall) {
    // Accepted, and then nothing: no byte is read, no reply is sent.
    while (!stopping) SleepMs(50);
  } else {
    static constexpr std::string_view kInfo = "@PJL INFO ";
    std::string window;  // unscanned bytes, so a query split over reads is still found
    char buffer[65536];
    const size_t readSize = config.faults.readDelayMs ? 4096 : sizeof buffer;
    bool open = true;
    while (open) {
      ssize_t n = recv(fd, buffer, readSize, 0);
      if (n <= 0) break;
      SleepMs(config.faults.readDelayMs);
      // Written and flushed before the scan, so the bytes of a query are in the file before its
      // reply is sent.
      if (capture) capture.write(buffer, n).flush();
      window.append(buffer, static_cast<size_t>(n));
      for (;;) {
        size_t at = window.find(kInfo);
        if (at == std::string::npos) {
          // Keeps the last 10 bytes, enough for a query prefix cut off by the end of this read.
          if (window.size() > kInfo.size()) window.erase(0, window.size() - kInfo.size());
          break;
        }
        size_t end = window.find_first_of("\r\n", at);
        if (end == std::string::npos) {
          window.erase(0, at);
          if (window.size() > 4096) window.clear();  // no line end: not a query
          break;
        }
        std::string category = window.substr(at + kInfo.size(), end - at - kInfo.size());
        // The line end stays in the window; the next search skips it, and further queries in the
        // same read are answered in order.
        window.erase(0, end);
        if (!Reply(fd, category)) {
          open = false;
          break;
        }
      }
    }
  }
  shutdown(fd, SHUT_RDWR);
  close(fd);
  if (capture.is_open()) {
    capture.close();
    std::error_code ec;
    // Renamed only after closing, so a .prn name means a finished capture. The error_code form
    // avoids an exception, which would end the process from this thread.
    std::filesystem::rename(part, done, ec);
  }
  // Comes last: once Run sees the count it may return and the process exit, and by then the rename
  // is done.
  std::lock_guard lock(mutex);
  --active;
  ++ended;
}

}  // namespace orv::printersim
