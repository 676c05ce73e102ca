/*
 * Starts the simulator on a port the system picks and learns that port from the first line it
 * prints. Reading that line also makes the constructor wait until the simulator is listening, so a
 * test can connect as soon as the object exists. Finished jobs are found by polling the capture
 * folder for .prn files. Stopping ends and reaps the child; the destructor does this before it
 * removes the folder, so the child is no longer writing there.
 */
#include "testing/sim_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <thread>

#include "testing/paths.h"

extern char** environ;

namespace orv::testing {

SimProcess::SimProcess(std::vector<std::string> args) {
  std::string pattern = (std::filesystem::temp_directory_path() / "printer-sim-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  captures = pattern;

  std::vector<std::string> argv = {BuiltFile("printer-sim").string(), "--port", "0", "--capture",
                                   captures.string()};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> raw;
  for (std::string& a : argv) raw.push_back(a.data());
  raw.push_back(nullptr);

  int out[2];
  // O_CLOEXEC closes both original pipe ends in the child; the duplicate made on descriptor 1
  // doesn't inherit the flag and stays open.
  if (pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  int rc = posix_spawn(&pid, raw[0], &actions, nullptr, raw.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent's write end must go before reading: while it is open, a child that exits early
  // would never give end of file and the read would hang.
  close(out[1]);
  if (rc != 0) {
    close(out[0]);
    throw std::runtime_error("cannot start " + argv[0]);
  }
  // "printer-sim: listening on 127.0.0.1:PORT"
  std::string line;
  char c;
  while (read(out[0], &c, 1) == 1 && c != '\n') line += c;
  close(out[0]);
  size_t colon = line.rfind(':');
  if (line.find("listening") == std::string::npos || colon == std::string::npos) {
    // A constructor that throws gets no destructor call, so the child has to be stopped here.
    Stop();
    throw std::runtime_error("printer-sim did not start: " + line);
  }
  simPort = static_cast<uint16_t>(std::stoi(line.substr(colon + 1)));
}

SimProcess::~SimProcess() {
  Stop();
  std::error_code ec;
  std::filesystem::remove_all(captures, ec);
}

std::vector<std::string> SimProcess::WaitForCaptures(size_t count, std::chrono::milliseconds timeout) const {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    std::vector<std::filesystem::path> done;
    for (const auto& e : std::filesystem::directory_iterator(captures)) {
      if (e.path().extension() == ".prn") done.push_back(e.path());
    }
    // The folder is listed before the clock is checked, so even a zero time-out gets one look. A
    // time-out isn't an error: the caller sees fewer entries than count.
    if (done.size() >= count || std::chrono::steady_clock::now() > deadline) {
      // Directory iteration has no fixed order; sorting by path makes the order follow the file
      // names.
      std::sort(done.begin(), done.end());
      std::vector<std::string> contents;
      for (const auto& p : done) {
        std::ifstream in(p, std::ios::binary);
        contents.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
      }
      return contents;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

void SimProcess::Stop() {
  // Makes repeated calls harmless, and keeps kill from receiving -1, which would signal every
  // process it may reach.
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  int status = 0;
  waitpid(pid, &status, 0);
  pid = -1;
}

}  // namespace orv::testing
