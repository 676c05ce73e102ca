// The orv subcommands. cli.cpp parses the arguments into these records and
// calls the matching Run function; each returns the process exit code.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>

namespace orv::tool {

// Exit codes: 0 done, 1 the operation failed, 2 bad arguments.
constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

// Thrown for arguments that parse but make no sense (an unknown type, a
// DWORD that is not a number); cli.cpp prints it and exits with kExitUsage.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Thrown when the operation itself fails; exits with kExitFailed.
class CommandError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct RegQuery {
  std::string key;
  std::optional<std::string> value;
};
struct RegSet {
  std::string key;
  std::string value;
  std::string type;
  std::string data;
};
struct RegDelete {
  std::string key;
  std::optional<std::string> value;
};

struct PreviewJob {
  std::string job;        // a job file: PJL, HP-GL/2, HP-RTL
  double dpi = 100;
  std::string out = ".";  // folder of the page pictures
  bool json = false;
};

int Run(const RegQuery& command);
int Run(const RegSet& command);
int Run(const RegDelete& command);
int Run(const PreviewJob& command);

}  // namespace orv::tool
