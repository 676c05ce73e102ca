// Test support: runs printer-sim (from the build's bin folder) as a child
// process on a free loopback port and stops it again.
//
//   orv::testing::SimProcess sim({"--config", path, "--split", "5"});
//   connect to 127.0.0.1:sim.port() ...
//   sim.WaitForCaptures(1) -> the finished capture files, oldest first
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace orv::testing {

class SimProcess {
 public:
  // Extra arguments are passed as given; --port 0 and a fresh capture
  // directory are added. Throws std::runtime_error when it does not start.
  explicit SimProcess(std::vector<std::string> args = {});
  ~SimProcess();
  SimProcess(const SimProcess&) = delete;
  SimProcess& operator=(const SimProcess&) = delete;

  uint16_t port() const { return simPort; }
  const std::filesystem::path& captureDir() const { return captures; }

  // The contents of the finished captures, oldest first, once there are at
  // least count of them; what there is after the time-out.
  std::vector<std::string> WaitForCaptures(size_t count,
                                           std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;

  void Stop();

 private:
  pid_t pid = -1;
  uint16_t simPort = 0;
  std::filesystem::path captures;
};

}  // namespace orv::testing
