// The simulator's TCP side: accepts connections, captures every byte that
// arrives, and answers the PJL INFO queries found in them.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>

#include "tools/printer-sim/sim_config.h"

namespace orv::printersim {

class Server {
 public:
  Server(PrinterConfig config, std::filesystem::path captureDir);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Binds address:port (port 0 picks a free one); throws std::runtime_error.
  // With the refuse fault the port is bound but never listened on, so every
  // connection is refused.
  uint16_t Bind(const std::string& address, uint16_t port);
  // Serves until Stop or until maxConnections connections have ended
  // (0: no limit).
  void Run(unsigned maxConnections);
  void Stop();

 private:
  void Session(int fd, unsigned number);
  bool Reply(int fd, const std::string& category);
  bool SendAll(int fd, const char* data, size_t size);

  PrinterConfig config;
  std::filesystem::path captureDir;
  int listenFd = -1;
  std::atomic<bool> stopping{false};
  std::mutex mutex;
  unsigned active = 0;
  unsigned ended = 0;
};

}  // namespace orv::printersim
