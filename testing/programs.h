// Running a program of the build as a child process and collecting what it
// printed:
//
//   ProgramResult r = RunProgram({BuiltFile("orv").string(), "job", "list"}, {"ORV_ROOT=" + root});
//   EXPECT_EQ(r.code, 0) << r.err;
#pragma once

#include <sys/types.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace orv::testing {

struct ProgramResult {
  int code = -1;  // the exit status, 128 + the signal that ended it, -1 when it did not start
  std::string out, err;
};

// Runs argv[0] with the arguments argv and this process's environment,
// changed by `environment`: an entry "NAME=value" replaces the variable of
// that name, an entry "NAME" removes it. Waits for the program to end.
ProgramResult RunProgram(std::vector<std::string> argv, const std::vector<std::string>& environment = {});

// A program of the build running as a child process, for tests that act on
// it while it runs (signal it, run other programs beside it). The
// destructor kills one that was not waited for.
//
//   StartedProgram print({BuiltFile("orv").string(), "print", ...});
//   print.Signal(SIGTERM);
//   ProgramResult r = print.Wait();
class StartedProgram {
 public:
  StartedProgram(std::vector<std::string> argv, const std::vector<std::string>& environment = {});
  ~StartedProgram();
  StartedProgram(const StartedProgram&) = delete;
  StartedProgram& operator=(const StartedProgram&) = delete;
  void Signal(int signal);
  // Waits for the program to end; what it printed.
  ProgramResult Wait();

 private:
  pid_t pid = -1;
  FILE* out = nullptr;
  FILE* err = nullptr;
};

// A fresh folder in the temporary directory, removed with all it holds
// when the object goes: the root of the programs a test runs.
class ScratchDir {
 public:
  explicit ScratchDir(std::string_view prefix = "orv-e2e");
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::filesystem::path& path() const { return dir; }

 private:
  std::filesystem::path dir;
};

// The whole contents of a file; empty when it cannot be read.
std::string ReadFileBytes(const std::filesystem::path& path);

}  // namespace orv::testing
